/*
 * Creates the C++ object that belongs to an entity and gives newly inserted records their starting
 * values. makeRecordObject() picks the class by going through the schema's entity list. The
 * awakeFromInsert() overrides let BaseSchema set its part first and then fill their own attributes
 * by index.
 */
#include "core/model/EntityClasses.h"

#include "core/model/DeviceIdentity.h"

namespace kelvara {

std::unique_ptr<Record> detail::makeRecordObject(const EntityDescription &entity, Context *context, ObjectID id)
{
// Expands to one test per schema entity. Descriptions are compared by address, so the one passed
// in has to be the very object that the class's entityDescription() returns; an equal copy would
// match nothing.
#define KELVARA_MAKE_RECORD_OBJECT(Name, Parent)                                                         \
    if (&entity == &Name::entityDescription())                                                           \
        return std::unique_ptr<Record>(new Name(entity, context, id));
    KELVARA_SCHEMA_ENTITIES(KELVARA_MAKE_RECORD_OBJECT)
#undef KELVARA_MAKE_RECORD_OBJECT
    Q_ASSERT_X(false, "makeRecordObject", "an entity without a class");
    // Where Q_ASSERT_X is compiled out, an unknown entity ends here with a null pointer.
    return nullptr;
}

void DocumentSchema::awakeFromInsert()
{
    BaseSchema::awakeFromInsert();
    for (int index : {Index::confirmed, Index::credit, Index::ocr, Index::star})
        setPrimitiveValue(index, false);
}

void LocalSchema::awakeFromInsert()
{
    BaseSchema::awakeFromInsert();
    for (int index : {Index::lExportCSV, Index::lExportDATEV, Index::lExportJSON, Index::lExportOriginal,
                      Index::lExportPDF, Index::lExportPDFDuplex, Index::lExportPDFFormatted, Index::lExportSign,
                      Index::lExportXLS, Index::lExportXLSGrouped, Index::lExportZIP, Index::lReportAttach,
                      Index::lReportAttachFormatted, Index::lReportLandscape, Index::lReportSign, Index::lReportSum})
        setPrimitiveValue(index, false);
}

void SettingsSchema::awakeFromInsert()
{
    BaseSchema::awakeFromInsert();
    setPrimitiveValue(Index::sDuplicateDetection, true);
    setPrimitiveValue(Index::sExchangeRate, true);
    setPrimitiveValue(Index::sFeatureClassification, true);
    setPrimitiveValue(Index::sCategoryAssignment, 1);
    setPrimitiveValue(Index::sFeatureCurrency, true);
    setPrimitiveValue(Index::sFeatureIdentifier, false);
}

void SourceSchema::awakeFromInsert()
{
    BaseSchema::awakeFromInsert();
    setPrimitiveValue(Index::did, currentDeviceId());
}

} // namespace kelvara
