#pragma once
// The fax converter component the main form owns: its published properties, ConvertToFile from a
// BMP file into an APF file, and failures raised as the engine's exception classes.

#include "fax_sender/engine/convert/FaxConverter.h"

#include <cstdint>
#include <functional>
#include <string>

namespace k470::kelvane {

enum TFaxInputDocumentType : uint8_t {
    idNone,
    idText,
    idTextEx,
    idTiff,
    idPcx,
    idDcx,
    idBmp,
    idBitmap,
    idUser,
    idShell
};
enum TFaxCvtOptions : uint8_t { coDoubleWidth, coHalfHeight, coCenterImage, coYield, coYieldOften };
enum TFaxResolution : uint8_t { frNormal, frHigh };
enum TFaxWidth : uint8_t { fwNormal, fwWide };
enum TFaxFont : uint8_t { ffStandard, ffSmall };

// Bit n for option n; the same bits as the converter record's option flags.
using TFaxCvtOptionsSet = uint8_t;
constexpr TFaxCvtOptionsSet optionBit(TFaxCvtOptions o) { return static_cast<TFaxCvtOptionsSet>(1u << o); }

struct TFaxFontSpec {
    std::string family = "Sans Serif";
    int height = -13;  // negative: character height in pixels
};

class TFxCustomFaxConverter;

// (sender, starting, ending, pages converted, lines converted, bytes converted, bytes to convert, abort)
using TFaxStatusEvent = std::function<void(TFxCustomFaxConverter& sender, bool starting, bool ending, int pages,
                                           int lines, int bytesConverted, int bytesToConvert, bool& abort)>;

class TFxCustomFaxConverter {
public:
    explicit TFxCustomFaxConverter(void* owner = nullptr);
    virtual ~TFxCustomFaxConverter();
    TFxCustomFaxConverter(const TFxCustomFaxConverter&) = delete;
    TFxCustomFaxConverter& operator=(const TFxCustomFaxConverter&) = delete;

    // Converts DocumentFile into OutFileName; throws the EFaxError class of the failure. After a
    // failure the output file does not exist.
    void ConvertToFile();

    virtual void Status(bool starting, bool ending, int pages, int lines, int bytesConverted, int bytesToConvert,
                        bool& abort);

    TFaxInputDocumentType InputDocumentType = idNone;
    TFaxCvtOptionsSet options() const { return options_; }
    // Adds coYield whenever coYieldOften is set without it.
    void setOptions(TFaxCvtOptionsSet o);
    // The main form writes the option byte directly, bypassing the setter.
    TFaxCvtOptionsSet& optionByte() { return options_; }
    TFaxResolution Resolution = frNormal;
    TFaxWidth Width = fwNormal;
    uint32_t TopMargin = 0;
    uint32_t LeftMargin = 50;
    uint32_t LinesPerPage = 60;
    uint32_t TabStop = 4;
    TFaxFontSpec EnhFont;
    std::string FontFile = "KVFAX.FNT";
    TFaxFont FontType = ffStandard;
    const std::string& documentFile() const { return documentFile_; }
    // Stores the name and derives OutFileName: the same name with the extension ".APF".
    void setDocumentFile(const std::string& name);
    std::string OutFileName;
    std::string DefUserExtension;
    TFaxStatusEvent OnStatus;
    // The application's event pump while converting (a no-op when unset).
    TYieldFunc OnYield;
    // Set while the component is being loaded from a stored form: no names derived, nothing raised.
    bool loading = false;

    const TAbsFaxCvt* converter() const { return data_.get(); }
    void* owner() const { return owner_; }

private:
    void freeConverter();

    void* owner_;
    TFaxCvtOptionsSet options_ = optionBit(coDoubleWidth) | optionBit(coCenterImage) | optionBit(coYield);
    std::string documentFile_;
    std::string stationId_;
    FaxCvtPtr data_;
    TFaxInputDocumentType dataType_ = idNone;
    bool padPage_ = false;
};

class TFxFaxConverter : public TFxCustomFaxConverter {
public:
    using TFxCustomFaxConverter::TFxCustomFaxConverter;
};

}  // namespace k470::kelvane
