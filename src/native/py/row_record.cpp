#include "py/row_record.hpp"

#include <string>

#include "core/ascii.hpp"
#include "core/numbers.hpp"
#include "py/errors.hpp"

namespace velmora::py {

namespace {

[[noreturn]] void index_out_of_range() {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    throw nb::python_error();
}

}  // namespace

RowRecordType RowRecordType::define(nb::module_ m, const RowRecordLayout& desc) {
    RowRecordType rt;
    rt.columns_.assign(desc.columns.begin(), desc.columns.end());
    rt.last_text_.resize(rt.columns_.size());
    rt.finish_ = desc.finish;
    std::vector<Field> fields;
    for (const Column& c : desc.columns) fields.push_back({c.name, c.annotation});
    rt.record_ = RecordType::define(m, {desc.name, desc.doc, fields});
    std::vector<nb::str> names;
    for (size_t i = 0; i < rt.record_.size(); ++i) names.push_back(rt.record_.field_name(i));
    rt.inline_ = InlineStore(rt.record_.type(), std::move(names));
    return rt;
}

void RowRecordType::fill(nb::handle self, const RowReader& row) const { fill_row(self, row); }

void RowRecordType::fill(nb::handle self, const FieldRow& row) const { fill_row(self, row); }

template <typename Row>
void RowRecordType::fill_row(nb::handle self, const Row& row) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        const Column& c = columns_[i];
        switch (c.cell) {
            case Cell::text:
                set(self, i, text(i, row));
                break;
            case Cell::real:
                set(self, i, row.real(c.position));
                break;
            case Cell::integer:
                set(self, i, row.integer(c.position));
                break;
            case Cell::computed:
                break;
        }
    }
    if (finish_) finish_(*this, self, row);
}

template <typename Row>
nb::object RowRecordType::text(size_t column, const Row& row) const {
    size_t position = (size_t)columns_[column].position;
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

void evaluate_annotations(nb::handle cls, nb::handle globals) {
    nb::dict annotations = nb::borrow<nb::dict>(cls.attr("__annotations__"));
    nb::object fields = nb::getattr(cls, "__dataclass_fields__", nb::none());
    nb::object eval = import("builtins").attr("eval");
    for (auto [name, annotation] : annotations) {
        if (!PyUnicode_Check(annotation.ptr())) continue;
        nb::object type = eval(annotation, globals);
        annotations[name] = type;
        if (!fields.is_none()) fields[name].attr("type") = type;
    }
}

}  // namespace velmora::py
