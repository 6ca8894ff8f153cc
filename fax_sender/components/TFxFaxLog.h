#pragma once
// The fax history: one record per log notice of the linked fax component, appended to a text file
// with CR LF line ends whatever the platform. A history that cannot be written loses that record
// and nothing else: the send goes on. The file is held near a size cap: a record that would take it
// past the cap first drops the older half of the history, whole records at a time.

#include "fax_sender/components/TFxFaxLinks.h"
#include "fax_sender/engine/record/FaxRecord.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace k470::kelvane {

class TFxFaxLog : public TFxAbstractFaxLog {
public:
    // Empty: no history. A relative name lands in the program's model folder.
    std::string FaxHistoryName = "FAXLOG.HIS";

    // The record for a log code, without the CR LF that ends every record.
    virtual std::string GetLogString(TFaxLogCode code, TFxCustomAbstractFax& fax);
    void UpdateLog(TFaxLogCode code) override;

    // Some eight thousand faxes: plenty to look back on, small enough to read at once.
    static constexpr std::size_t kHistoryCap = 1 << 20;

private:
    static void trimHistory(const std::filesystem::path& file, std::size_t adding);
};

}  // namespace k470::kelvane
