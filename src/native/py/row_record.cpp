#include "py/row_record.hpp"

#include <string>

#include "core/ascii.hpp"
#include "core/numbers.hpp"
#include "py/errors.hpp"

namespace velmora::py {

namespace {

[[noreturn]] void index_out_of_range() { raise_message(PyExc_IndexError, "list index out of range"); }

}  // namespace

RowRecordType RowRecordType::define(nb::module_ m, const ColumnLayout& layout, FinishRow finish) {
    RowRecordType rt;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
        const Column& c = layout.columns[i];
        Step step = c.read == Read::computed                          ? Step::skip
                    : c.read == Read::as_sent || c.kind == Kind::text ? Step::text
                    : c.kind == Kind::real                            ? Step::real
                    : c.kind == Kind::integer                         ? Step::integer
                                                                      : Step::skip;
        rt.slots_.push_back({step, (unsigned)c.position(i)});
    }
    rt.last_text_.resize(rt.slots_.size());
    rt.finish_ = finish;
    rt.record_ = define_record(m, layout);
    std::vector<nb::str> names;
    for (size_t i = 0; i < rt.record_.size(); ++i) names.push_back(rt.record_.field_name(i));
    rt.inline_ = InlineStore(rt.record_.type(), std::move(names));
    return rt;
}

void RowRecordType::fill(nb::handle self, const RowReader& row) const { fill_row(self, row); }

void RowRecordType::fill(nb::handle self, const FieldRow& row) const { fill_row(self, row); }

template <typename Row>
void RowRecordType::fill_row(nb::handle self, const Row& row) const {
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        switch (s.step) {
            case Step::text:
                set(self, i, text(i, row));
                break;
            case Step::real:
                set(self, i, row.real(s.position));
                break;
            case Step::integer:
                set(self, i, row.integer(s.position));
                break;
            case Step::skip:
                break;
        }
    }
    if (finish_) finish_(*this, self, row);
}

template <typename Row>
nb::object RowRecordType::text(size_t column, const Row& row) const {
    size_t position = slots_[column].position;
    std::optional<std::string_view> bytes = row.bytes(position);
    if (!bytes) return row.text(position);
    LastText& last = last_text_[column];
    if (!last.text.is_valid() || !same_bytes(last.bytes, *bytes)) {
        last.text = row.text(position);
        last.bytes.assign(*bytes);
    }
    return last.text;
}

size_t ListRow::size() const { return (size_t)PyList_GET_SIZE(list_.ptr()); }

nb::object ListRow::text(size_t i) const {
    if (i >= size()) index_out_of_range();
    return nb::borrow(PyList_GET_ITEM(list_.ptr(), (Py_ssize_t)i));
}

nb::object ListRow::convert(const char* how, size_t i) const {
    nb::object item = text(i);
    return module_.attr("Common").attr(how)(item);
}

nb::object ListRow::real(size_t i) const { return convert("parse_float", i); }
nb::object ListRow::integer(size_t i) const { return convert("parse_number", i); }

std::string_view FieldRow::at(size_t i) const {
    if (i < lead_.size()) return lead_[i];
    i -= lead_.size();
    if (i >= fields_.size()) index_out_of_range();
    return fields_[i];
}

nb::object BuiltinListRow::text(size_t i) const {
    if (i >= size()) index_out_of_range();
    return nb::borrow(PyList_GET_ITEM(list_.ptr(), (Py_ssize_t)i));
}

nb::object BuiltinListRow::real(size_t i) const { return owned(PyNumber_Float(text(i).ptr())); }

nb::object BuiltinListRow::integer(size_t i) const { return owned(PyNumber_Long(text(i).ptr())); }

nb::object FieldRow::text(size_t i) const { return py::text(at(i)); }

// Only plain ASCII numbers are converted here; the converters decide the
// rest (empty, non-ASCII or malformed text), so their results and errors hold.
nb::object FieldRow::real(size_t i) const {
    std::string_view t = at(i);
    if (auto value = parse_short_float(t)) return nb::steal(PyFloat_FromDouble(*value));
    if (is_ascii(t)) {
        std::string_view stripped = strip_ascii(t);
        if (!stripped.empty())
            if (auto value = parse_float_text(stripped)) return nb::steal(PyFloat_FromDouble(*value));
    }
    return parse_float_(py::text(t));
}

nb::object FieldRow::integer(size_t i) const {
    std::string_view t = at(i);
    if (auto number = parse_short_integer(t)) return nb::steal(PyLong_FromLongLong(*number));
    if (is_ascii(t)) {
        std::string_view stripped = strip_ascii(t);
        if (!stripped.empty())
            if (auto number = parse_integer_text(stripped); number && number->value)
                return nb::steal(PyLong_FromLongLong(*number->value));
    }
    return parse_number_(py::text(t));
}

}  // namespace velmora::py
