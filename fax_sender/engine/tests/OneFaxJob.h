#pragma once
// The owner side for tests, benchmarks and fuzzing that send one file to one number: it hands out
// the job once and keeps the finish code.

#include "fax_sender/engine/record/FaxRecord.h"

#include <string>

namespace k470::kelvane::test {

struct OneFaxJob : IFaxNotices {
    std::string file;
    std::string phone = "5551234";
    bool given = false;
    bool finished = false;
    int code = 1;

    bool nextFax(TFaxData& fax) override {
        if (given) return false;
        given = true;
        afSetNextFax(fax, phone, file, "");
        return true;
    }
    void finish(TFaxData&, int c) override {
        finished = true;
        code = c;
    }
};

}  // namespace k470::kelvane::test
