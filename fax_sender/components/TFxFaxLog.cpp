/*
 * Turns log notices into text and appends it to the history file, cutting the file first when the
 * text would take it past the cap. UpdateLog adds one CR LF to what GetLogString returns. A start
 * text has lost its last CR LF and a result text still has it, so a start and its result sit
 * together and an empty line follows the result. trimHistory relies on that empty line to find
 * where a record begins.
 */
#include "fax_sender/components/TFxFaxLog.h"

#include "fax_sender/components/TFxComPort.h"
#include "fax_sender/components/TFxCustomAbstractFax.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace k470::kelvane {
namespace {

// The first snprintf only measures, and its count leaves out the terminating null. The second is
// given one byte more because the null lands in the string's own terminator slot.
std::string format(const char* fmt, auto... args) {
    const int n = std::snprintf(nullptr, 0, fmt, args...);
    std::string s(static_cast<std::size_t>(n), '\0');
    std::snprintf(s.data(), s.size() + 1, fmt, args...);
    return s;
}

}  // namespace

std::string TFxFaxLog::GetLogString(TFaxLogCode code, TFxCustomAbstractFax& fax) {
    const std::string now = DateTimeToStr(faxNow());
    switch (code) {
        case TFaxLogCode::lfaxTransmitStart: {
            std::string text;
            for (const auto& file : fax.faxFileList())
                text +=
                    format("Transmit %s to %s started at %s\r\n", file.c_str(), fax.PhoneNumber().c_str(), now.c_str());
            // UpdateLog puts this CR LF back. With no files the text is empty, and the check keeps
            // the subtraction from wrapping.
            if (text.size() >= 2) text.resize(text.size() - 2);
            return text;
        }
        case TFaxLogCode::lfaxTransmitOk:
            return format("Transmit to %s finished OK at %s (%d)\r\n", fax.RemoteID().c_str(), now.c_str(),
                          fax.HangupCode());
        case TFaxLogCode::lfaxTransmitFail:
            if (fax.FaxClass() == TFaxClass::fcClass2 || fax.FaxClass() == TFaxClass::fcClass2_0)
                return format("Transmit failed at %s\r\n  (%s) (%d)\r\n", now.c_str(), ErrorMsg(fax.FaxError()).c_str(),
                              fax.HangupCode());
            return format("Transmit failed at %s\r\n  (%s)\r\n", now.c_str(), ErrorMsg(fax.FaxError()).c_str());
        default: return {};
    }
}

void TFxFaxLog::UpdateLog(TFaxLogCode code) {
    if (FaxHistoryName.empty() || !Fax) return;
    const std::string text = GetLogString(code, *Fax) + "\r\n";
    const std::filesystem::path file = TFxComPort::fileFor(FaxHistoryName);
    trimHistory(file, text.size());
    // A history that cannot be written loses this record; the fax itself is not the log's business.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

void TFxFaxLog::trimHistory(const std::filesystem::path& file, std::size_t adding) {
    std::error_code ec;
    // Only a plain file of our own is cut; anything else is left to the write to refuse or use.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, ec))) return;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec || size + adding <= kHistoryCap) return;
    // Keep the newest half, from the first whole record in it (records end with an empty line).
    std::ifstream in(file, std::ios::binary);
    // With the cap at 1048576, a file of 1048500 bytes and 100 to add is read from 524212, which
    // gives its last 524288 bytes.
    in.seekg(static_cast<std::streamoff>(size - kHistoryCap / 2));
    std::string tail(kHistoryCap / 2, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    const auto start = tail.find("\r\n\r\n");
    // The cut can land inside a record, so everything through the first empty line goes; if there
    // is none, nothing is kept.
    tail.erase(0, start == std::string::npos ? tail.size() : start + 4);
    const std::filesystem::path temp = file.string() + ".trim";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << tail;
        out.flush();
        // A failed write ends here with the old history still in place; the rename comes only
        // after the copy is complete and closed.
        if (!out) {
            std::filesystem::remove(temp, ec);
            return;
        }
    }
    std::filesystem::rename(temp, file, ec);
    if (ec) std::filesystem::remove(temp, ec);
}

}  // namespace k470::kelvane
