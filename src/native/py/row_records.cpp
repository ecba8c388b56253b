#include "py/row_records.hpp"

namespace velmora::py {

namespace {
constexpr const char* kCapsuleName = "velmora.RowRecords";
}

void export_row_records(nb::module_ module, const RowRecords* records) {
    module.attr("_row_records") = nb::capsule(records, kCapsuleName);
}

const RowRecords& import_row_records(nb::handle module) {
    nb::object capsule = module.attr("_row_records");
    void* p = PyCapsule_GetPointer(capsule.ptr(), kCapsuleName);
    if (!p) throw nb::python_error();
    return *static_cast<const RowRecords*>(p);
}

}  // namespace velmora::py
