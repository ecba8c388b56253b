/*
 * Fills records from rows of text fields or from Python lists. define turns a column table into
 * slots, each with a step and a position in the row. For raw text, fill first tries fill_as_found,
 * which walks the fields once and reads plain numbers in place; if that returns false, the row is
 * cut into views and fill_row goes over the columns through a FieldRow. The remembered texts, lead
 * values and pass plan belong to the RowRecordType and carry over from one record to the next.
 */
#include "py/row_record.hpp"

#include <algorithm>
#include <string>
#include <utility>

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
        // Computed columns get skip and are left to finish_. A column read as sent stays text
        // whatever its kind.
        Step step = c.read == Read::computed                          ? Step::skip
                    : c.read == Read::as_sent || c.kind == Kind::text ? Step::text
                    : c.kind == Kind::real                            ? Step::real
                    : c.kind == Kind::integer                         ? Step::integer
                                                                      : Step::skip;
        rt.slots_.push_back({step, (unsigned)c.position(i)});
    }
    rt.last_text_.resize(rt.slots_.size());
    for (size_t i = 0; i < rt.slots_.size(); ++i) {
        const Slot& s = rt.slots_[i];
        if (s.step == Step::skip) continue;
        // Maps a position back to its column, with -1 where no column reads: columns at positions
        // 0 and 2 give {0, -1, 1}.
        if (rt.column_at_.size() <= s.position) rt.column_at_.resize(s.position + 1, -1);
        int& column = rt.column_at_[s.position];
        if (column >= 0) {
            // Two columns read the same position, which a single forward pass cannot serve. The
            // empty map makes one_pass report that no plan is usable.
            rt.column_at_.clear();
            break;
        }
        column = int(i);
    }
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
    // Runs last, so that computed columns can be worked out with the others already set.
    if (finish_) finish_(*this, self, row);
}

template <typename Row>
nb::object RowRecordType::text(size_t column, const Row& row) const {
    size_t position = slots_[column].position;
    std::optional<std::string_view> bytes = row.bytes(position);
    if (!bytes) return row.text(position);
    return text(column, *bytes);
}

// Remembers one text per column: the fields "abc", "abc", "abd" in successive rows call py::text
// twice, and the first two records share one object.
nb::object RowRecordType::text(size_t column, std::string_view bytes) const {
    LastText& last = last_text_[column];
    if (!last.text.is_valid() || !same_bytes(last.utf8(), bytes)) last.remember(py::text(bytes), bytes);
    return last.text;
}

void RowRecordType::fill(nb::handle self, const FieldSpan& lead, size_t lead_count, const FieldSpan& fields,
                         std::vector<std::string_view>& found, nb::handle parse_float,
                         nb::handle parse_number) const {
    // A false return may leave some columns set already. The pass below sets them again, and
    // finish_ has not run by then, so it runs once per record.
    if (fill_as_found(self, lead, lead_count, fields, found, parse_float, parse_number)) return;
    // Column by column, as the converters decide the fields.
    found.clear();
    FieldCursor lead_fields(lead), row_fields(fields);
    while (found.size() < lead_count && lead_fields.more()) found.push_back(lead_fields.next());
    if (found.size() < lead_count) index_out_of_range();  // the shared fields are short
    while (row_fields.more()) found.push_back(row_fields.next());
    // The spans point into found, so they are taken after the last push_back, which could have
    // moved its storage.
    std::span<const std::string_view> all(found);
    fill(self, FieldRow(all.first(lead_count), all.subspan(lead_count), parse_float, parse_number));
}

namespace {

// The row as the computed columns see it once the others are filled in one
// pass: its size is known, and it is cut again only if a field is read.
class LaterRow final : public RowReader {
public:
    // Keeps references to the caller's span and scratch vector, so the object must not be used
    // after finish_ returns.
    LaterRow(const FieldSpan& fields, size_t size, std::vector<std::string_view>& found,
             nb::handle parse_float, nb::handle parse_number)
        : fields_(fields),
          size_(size),
          found_(found),
          parse_float_(parse_float),
          parse_number_(parse_number) {}
    size_t size() const override { return size_; }
    nb::object text(size_t i) const override { return row().text(i); }
    nb::object real(size_t i) const override { return row().real(i); }
    nb::object integer(size_t i) const override { return row().integer(i); }
    std::optional<std::string_view> bytes(size_t i) const override { return row().bytes(i); }

private:
    const FieldRow& row() const {
        // The first read cuts the row and later reads reuse it. The lead is passed as empty, so
        // positions count from the row's first field; this holds because one_pass refuses a plan
        // when there are both lead fields and a finish_.
        if (!row_) {
            found_.clear();
            split_fields(fields_, found_);
            row_.emplace(std::span<const std::string_view>(), found_, parse_float_, parse_number_);
        }
        return *row_;
    }
    const FieldSpan& fields_;
    size_t size_;
    std::vector<std::string_view>& found_;
    nb::handle parse_float_, parse_number_;
    mutable std::optional<FieldRow> row_;
};

}  // namespace

// Plans the single pass for one lead_count and keeps the latest plan, so successive rows with the
// same count plan once. The pointer refers to that stored plan and is good until another count
// replaces it.
const RowRecordType::OnePass* RowRecordType::one_pass(size_t lead_count) const {
    if (one_pass_.lead_count == lead_count) return one_pass_.usable ? &one_pass_ : nullptr;
    OnePass plan{lead_count, !column_at_.empty() && (lead_count == 0 || !finish_), {}, {}};
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Slot& s = slots_[i];
        if (s.step == Step::skip) continue;
        OnePass::Column column{unsigned(i), s.position, s.step};
        if (s.position < lead_count) {
            // Lead columns must come before row columns, so that storing the lead values first
            // keeps the column order.
            plan.usable = plan.usable && plan.row.empty();
            plan.lead.push_back(column);
        } else {
            // The cursor moves forward through the fields, so positions must rise: with lead_count
            // 0, columns at 0, 3 and 2 leave no usable plan.
            plan.usable = plan.usable && (plan.row.empty() || s.position > plan.row.back().position);
            plan.row.push_back(column);
        }
    }
    one_pass_ = std::move(plan);
    return one_pass_.usable ? &one_pass_ : nullptr;
}

// Parses the shared leading fields into values stored by position, and reuses them while the lead
// bytes stay the same. On false the row goes to the column-by-column path.
bool RowRecordType::read_lead(const FieldSpan& lead, size_t lead_count) const {
    if (lead_.valid && lead.present && same_bytes(lead_.bytes, lead.text)) return true;
    // Stays false until the parse is complete, so an early return or an exception cannot leave
    // half-read values for the next record.
    lead_.valid = false;
    lead_.values.assign(lead_count, {});
    FieldCursor fields(lead);
    for (size_t p = 0; p < lead_count; ++p) {
        if (!fields.more()) return false;
        int column = p < column_at_.size() ? column_at_[p] : -1;
        LeadValue& v = lead_.values[p];
        if (column < 0) {
            fields.next();
            continue;
        }
        v.step = slots_[column].step;
        if (v.step == Step::text) {
            v.text = text(size_t(column), fields.next());
            continue;
        }
        velmora::detail::PlainDecimal d;
        // Text such as 12.5 in an integer column, or a number not in plain form, is left to the
        // converters.
        if (!fields.take_plain_decimal(d) || (v.step == Step::integer && d.point)) return false;
        v.real = velmora::detail::plain_float(d);
        v.integer = d.negative ? -d.digits : d.digits;
    }
    lead_.bytes.assign(lead.text);
    lead_.valid = true;
    return true;
}

bool RowRecordType::fill_as_found(nb::handle self, const FieldSpan& lead, size_t lead_count,
                                  const FieldSpan& fields_span, std::vector<std::string_view>& found,
                                  nb::handle parse_float, nb::handle parse_number) const {
    // A store may run Python (a property on the record's class) that pushes
    // again: such a nested record is filled column by column, so the caches
    // this pass reads stay as they are.
    if (one_pass_busy_) return false;
    one_pass_busy_ = true;
    // Clears the flag on each return and also when a store throws; otherwise the single pass would
    // stay switched off for later records.
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{one_pass_busy_};
    const OnePass* plan = one_pass(lead_count);
    if (!plan || (lead_count > 0 && !read_lead(lead, lead_count))) return false;
    for (const OnePass::Column& c : plan->lead) {
        const LeadValue& v = lead_.values[c.position];
        if (v.step == Step::text)
            set(self, c.index, v.text);
        else
            set(self, c.index,
                nb::steal(checked(v.step == Step::real ? PyFloat_FromDouble(v.real)
                                                       : PyLong_FromLongLong(v.integer))));
    }
    FieldCursor fields(fields_span);
    size_t at = lead_count;  // the position of the next field
    // With no lead and columns at positions 0 and 3, the inner loop steps over fields 1 and 2; the
    // field at 3 is then read and at becomes 4.
    for (const OnePass::Column& c : plan->row) {
        for (; at < c.position; ++at) {  // fields no column reads
            if (!fields.more()) return false;
            fields.next();
        }
        // A short row is not reported here: the fallback meets the same gap and raises the
        // IndexError.
        if (!fields.more()) return false;
        ++at;
        if (c.step == Step::text) {
            LastText& last = last_text_[c.index];
            if (!last.text.is_valid() || !fields.take_same(last.utf8())) {  // not the last record's text
                std::string_view field = fields.next();
                last.remember(py::text(field), field);
            }
            set(self, c.index, last.text);
            continue;
        }
        // A number: the plain ones are read where they stand.
        velmora::detail::PlainDecimal d;
        bool integer = c.step == Step::integer;
        if (!fields.take_plain_decimal(d) || (integer && d.point)) return false;
        set(self, c.index,
            nb::steal(checked(integer ? PyLong_FromLongLong(d.negative ? -d.digits : d.digits)
                                      : PyFloat_FromDouble(velmora::detail::plain_float(d)))));
    }
    if (finish_) {
        // Adds the fields after the last one read, so that size covers the whole row: if at is 7
        // and three fields remain, size is 10.
        size_t size = at;
        for (; fields.more(); ++size) fields.next();
        finish_(*this, self, LaterRow(fields_span, size, found, parse_float, parse_number));
    }
    return true;
}

// PyList_GET_SIZE does no type check, so list_ must hold a real list.
size_t ListRow::size() const { return (size_t)PyList_GET_SIZE(list_.ptr()); }

nb::object ListRow::text(size_t i) const {
    if (i >= size()) index_out_of_range();
    return nb::borrow(PyList_GET_ITEM(list_.ptr(), (Py_ssize_t)i));
}

// Looks the converter up on Common at each call, so one replaced at run time takes effect.
nb::object ListRow::convert(const char* how, size_t i) const {
    nb::object item = text(i);
    return module_.attr("Common").attr(how)(item);
}

nb::object ListRow::real(size_t i) const { return convert("parse_float", i); }
nb::object ListRow::integer(size_t i) const { return convert("parse_number", i); }

// Lead fields take the first positions and the row's own fields follow: with two lead fields,
// position 3 is fields_[1].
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

// Follows int(): the float 12.9 gives 12, while the text "12.9" raises ValueError.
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
    // A parse that succeeds but carries no value is passed on as well, and parse_number_ then
    // decides the result.
    if (is_ascii(t)) {
        std::string_view stripped = strip_ascii(t);
        if (!stripped.empty())
            if (auto number = parse_integer_text(stripped); number && number->value)
                return nb::steal(PyLong_FromLongLong(*number->value));
    }
    return parse_number_(py::text(t));
}

}  // namespace velmora::py
