#pragma once
// The fax sender's texts (string ids 1100-1414, the same ids + 1000 and + 2000 in the two Chinese
// languages) and the rule by which each form takes its captions from them: the form's caption is
// base + its tag; a captioned control with a non-zero tag gets base + tag, and a radio group's item i
// base + tag + 1 + i. Edits never take a caption, and tag 0 keeps the caption the form was made with.

#include "platform/ui/StringTable.h"

#include <map>
#include <string>
#include <vector>

namespace k470::kelvane {

// Every text under its id: 1100-1414 English, 2100-2414 traditional, 3100-3414 simplified Chinese.
const platform::StringTable& kelvaneStringTable();

// The first id of a language's block: 1000, 2000 or 3000; English for any other index.
int stringBase(int language);

enum class ControlKind { Form, Button, BitmapButton, Label, GroupBox, CheckBox, RadioGroup, Edit };

struct ControlDef {
    std::string name;
    int tag = 0;
    ControlKind kind = ControlKind::Label;
    int items = 0;  // radio groups
};

struct FormDef {
    std::string name;
    int tag = 0;
    std::vector<ControlKind> captioned;  // the kinds this form captions
    std::vector<ControlDef> controls;
};

const FormDef& mainFormDef();     // TkvMain, tag 200
const FormDef& faxListFormDef();  // TkvFaxList, tag 100
const FormDef& optionFormDef();   // TkvOptionForm, tag 300
const FormDef& setupFormDef();    // TkvSetup, tag 400

// Captions by control name ("" for the form itself, "name#i" for radio item i).
std::map<std::string, std::string> captionsFor(const FormDef& form, int language);

}  // namespace k470::kelvane
