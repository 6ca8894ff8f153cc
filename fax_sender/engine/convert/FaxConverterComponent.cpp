/*
 * Turns the component's properties into a converter record and runs one file conversion with it.
 * ConvertToFile drops the previous record, builds a new one for the input type, copies options,
 * margins, resolution and callbacks into it and starts acConvertToFile. Progress comes back
 * through Status, which passes it to OnStatus, and negative result codes become exceptions. The
 * record stays in data_ until the next conversion or the destructor.
 */
#include "fax_sender/engine/convert/FaxConverterComponent.h"

#include "fax_sender/engine/FaxErrors.h"
#include "fax_sender/engine/convert/BmpInput.h"

namespace k470::kelvane {

TFxCustomFaxConverter::TFxCustomFaxConverter(void* owner) : owner_(owner) {}

TFxCustomFaxConverter::~TFxCustomFaxConverter() { freeConverter(); }

void TFxCustomFaxConverter::freeConverter() {
    // dataType_ must still name the type data_ was built with, so ConvertToFile calls this before
    // it changes dataType_.
    if (dataType_ == idBmp)
        bcDoneBmpConverter(data_);
    else
        acDoneFaxConverter(data_);
}

void TFxCustomFaxConverter::setOptions(TFaxCvtOptionsSet o) {
    if ((o & optionBit(coYieldOften)) && !(o & optionBit(coYield))) o |= optionBit(coYield);
    options_ = o;
}

void TFxCustomFaxConverter::setDocumentFile(const std::string& name) {
    if (name == documentFile_) return;
    documentFile_ = name;
    if (!name.empty() && !loading) OutFileName = forceExtension(name, "APF");
}

void TFxCustomFaxConverter::Status(bool starting, bool ending, int pages, int lines, int bytesConverted,
                                   int bytesToConvert, bool& abort) {
    abort = false;
    if (OnStatus) OnStatus(*this, starting, ending, pages, lines, bytesConverted, bytesToConvert, abort);
}

void TFxCustomFaxConverter::ConvertToFile() {
    if (InputDocumentType == idNone || InputDocumentType == idBitmap) {
        if (loading) return;
        throw EBadArgument();
    }
    freeConverter();
    dataType_ = InputDocumentType;
    int rc = ecOK;
    if (InputDocumentType == idBmp)
        rc = bcInitBmpConverter(data_);
    else
        rc = ecBadArgument;  // the other inputs serve modes this system never converts from
    if (rc == ecOK) {
        TAbsFaxCvt& rec = *data_;
        acSetOtherData(rec, this);
        // Clears the flags the new record starts with, so that only the bits of options_ are set
        // afterwards.
        acOptionsOff(rec, 0xFFFF);
        acOptionsOn(rec, options_);
        acSetMargins(rec, LeftMargin, TopMargin);
        acSetResolutionMode(rec, Resolution == frHigh);
        acSetResolutionWidth(rec, Width == fwWide ? 2 : 1);
        acSetStationID(rec, stationId_);
        // The callback keeps a plain pointer to this component, which owns the record and frees it
        // in its destructor.
        acSetStatusCallback(rec, [this](TAbsFaxCvt& r, unsigned flags, int32_t bytesRead, int32_t bytesToRead) {
            bool abort = false;
            Status((flags & csStarting) != 0, (flags & csEnding) != 0, static_cast<int>(r.currPage),
                   static_cast<int>(r.currLine), bytesRead, bytesToRead, abort);
            return abort ? 1 : 0;
        });
        rec.yield = OnYield;
        rec.padPage = padPage_;
        rc = acConvertToFile(rec, documentFile_, OutFileName);
    }
    // Only negative codes raise; while loading, a failure passes without a sign to the caller.
    if (rc < 0 && !loading) raiseFaxError(rc);
}

}  // namespace k470::kelvane
