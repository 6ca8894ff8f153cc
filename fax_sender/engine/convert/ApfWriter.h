#pragma once
// Writing APF files from the converter record: the placeholder header at creation, a page header
// in front of each page's first line (rewritten in place when the page ends), the final header at
// close. Every failure discards the output file.

#include "fax_sender/engine/convert/FaxConverter.h"

namespace k470::kelvane {

int acCreateOutputFile(TAbsFaxCvt& rec);
// The conversion loop's output routine: one call per coded line and one per end of page.
int acOutToFileCallback(TAbsFaxCvt& rec, const uint8_t* data, unsigned n, bool endOfPage, bool morePages);
int acAddLine(TAbsFaxCvt& rec, const uint8_t* data, unsigned n);
int acAddData(TAbsFaxCvt& rec, const void* data, unsigned n, bool counted);
int acCloseOutputFile(TAbsFaxCvt& rec);

}  // namespace k470::kelvane
