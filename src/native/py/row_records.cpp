/*
 * Fills quote records straight from frame fields and lends the builders to another module through
 * a capsule. Binding settles the number converters, defining a kind gives it a Python constructor
 * that reads a list, and building a kind fills a blank record. Before each build the captured
 * converters are compared with what the module holds now; if they differ, the row goes through the
 * Python constructor instead. So bind must come before define, and define before building that
 * kind.
 */
#include "py/row_records.hpp"

#include "py/errors.hpp"
#include "py/interpreter_internals.hpp"

namespace velmora::py {

namespace {

// PyCapsule_GetPointer compares this name, so export and import must share it; the capsule keeps
// only the pointer, hence a static string.
constexpr const char* kCapsuleName = "velmora.RowRecords";

}  // namespace

void RowRecordModule::bind(nb::module_ m, Converters converters) {
    module_ = m;
    converters_ = converters;
    // The names and entries set below stay null in this case; common_unchanged returns early for
    // it and so does not read them.
    if (converters == Converters::builtins) {
        parse_float_ = nb::borrow((PyObject*)&PyFloat_Type);
        parse_number_ = nb::borrow((PyObject*)&PyLong_Type);
        return;
    }
    common_name_ = interned("Common");
    parse_float_name_ = interned("parse_float");
    parse_number_name_ = interned("parse_number");
    common_ = m.attr("Common");
    // The raw class dict entries serve the identity checks, the attributes read below do the
    // converting: a staticmethod gives its wrapper here and the plain function there.
    parse_float_entry_ = nb::borrow(class_entry(parse_float_name_));
    parse_number_entry_ = nb::borrow(class_entry(parse_number_name_));
    parse_float_ = common_.attr("parse_float");
    parse_number_ = common_.attr("parse_number");
}

const RowRecordType& RowRecordModule::define(size_t kind, const ColumnLayout& layout, FinishRow finish,
                                             bool data_annotated) {
    if (types_.size() <= kind) types_.resize(kind + 1);
    types_[kind] = RowRecordType::define(module(), layout, finish);
    const char* name = layout.name;
    // Captures the number, not a reference into types_, which a later define may reallocate. name
    // is a bare pointer, so the layout's text must live as long as the constructor.
    auto init = [this, kind, name](nb::handle self, nb::handle data) {
        if (!PyList_CheckExact(data.ptr())) {
            py::raise_format(PyExc_TypeError, "%s() argument 'data' must be list, not %s", name,
                             Py_TYPE(data.ptr())->tp_name);
        }
        if (converters_ == Converters::builtins)
            types_[kind].fill(self, BuiltinListRow(data));
        else
            types_[kind].fill(self, ListRow(module_, data));
    };
    if (data_annotated)
        types_[kind].record().init(init, nb::arg("data").none(), Annotated{{"data", "list"}});
    else
        types_[kind].record().init(init, nb::arg("data").none());
    return types_[kind];
}

PyObject* RowRecordModule::build(size_t kind, const FieldSpan& fields, const FieldSpan& key,
                                 std::vector<std::string_view>& found) const noexcept {
    // Set only once a record is complete, so an exception that ends up as a Python error comes
    // back as nullptr.
    PyObject* built = nullptr;
    ran_or_set_error([&] {
        const RowRecordType& type = types_[kind];
        if (!common_unchanged()) {
            built = build_in_python(type, fields, key).release().ptr();
            return;
        }
        nb::object self = type.record().blank();
        fill(type, self, fields, key, found);
        built = self.release().ptr();
    });
    return built;
}

nb::object RowRecordModule::build_in_python(const RowRecordType& type, const FieldSpan& fields,
                                            const FieldSpan&) const {
    nb::list row;
    for (FieldCursor cursor(fields); cursor.more();) row.append(text(cursor.next()));
    return type.record().type()(row);
}

void RowRecordModule::fill(const RowRecordType& type, nb::handle self, const FieldSpan& fields,
                           const FieldSpan& key, std::vector<std::string_view>& found) const {
    // Reads no key fields, matching build_in_python; a record that uses its key must override
    // both.
    fill_row(type, self, fields, key, 0, found);
}

void RowRecordModule::fill_row(const RowRecordType& type, nb::handle self, const FieldSpan& fields,
                               const FieldSpan& key, size_t key_count,
                               std::vector<std::string_view>& found) const {
    type.fill(self, key, key_count, fields, found, parse_float_, parse_number_);
}

nb::handle RowRecordModule::class_entry(const nb::object& name) const {
    PyObject* dict = ((PyTypeObject*)common_.ptr())->tp_dict;
    return dict ? nb::handle(PyDict_GetItem(dict, name.ptr())) : nb::handle();
}

bool RowRecordModule::common_unchanged() const {
    if (converters_ == Converters::builtins) return true;
    PyObject* dict = PyModule_GetDict(module_.ptr());
    auto* common = (PyTypeObject*)common_.ptr();
    unsigned int common_version = type_version(common);
    // A zero tag means the class has none and proves nothing. Setting an unrelated global changes
    // the module's tag: the names are then looked up, found the same, and the new tags saved for
    // the next record.
    if (seen_.valid && common_version != 0 && common_version == seen_.common_type &&
        dict_version(dict) == seen_.module_dict)
        return true;
    seen_.valid = false;
    if (!common_entries_unchanged()) return false;
    type_lookup(common, parse_float_name_.ptr());  // tags the class if it has no tag
    if (unsigned int tag = type_version(common)) seen_ = {true, dict_version(dict), tag};
    return true;
}

bool RowRecordModule::common_entries_unchanged() const {
    PyObject* current = PyDict_GetItem(PyModule_GetDict(module_.ptr()), common_name_.ptr());
    return current == common_.ptr() && class_entry(parse_float_name_).ptr() == parse_float_entry_.ptr() &&
           class_entry(parse_number_name_).ptr() == parse_number_entry_.ptr();
}

void export_row_records(nb::module_ module, const RowRecords* records) {
    module.attr("_row_records") = nb::capsule(records, kCapsuleName);
}

const RowRecords& import_row_records(nb::handle module) {
    nb::object capsule = module.attr("_row_records");
    return *static_cast<const RowRecords*>(checked(PyCapsule_GetPointer(capsule.ptr(), kCapsuleName)));
}

}  // namespace velmora::py
