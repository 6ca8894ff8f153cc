/*
 * Supplies the captions of four forms in three languages. Form and control tags are
 * language-neutral numbers; adding the base for a language turns a tag into a string id, which
 * captionsFor looks up in a table built from the rows below. The table and the form definitions
 * are function-local statics, built on first use and returned by reference, so callers share one
 * copy. A new caption needs both a row in the text list and a matching tag in a form.
 */
#include "fax_sender/forms/KelvaneStrings.h"

#include <algorithm>

namespace k470::kelvane {
namespace {

// One row feeds three string ids, one in each language block. An id must stay below 1000, or it
// would run into the block of the next language.
struct Text {
    int id;  // without the language base
    const char* en;
    const char* tw;
    const char* cn;
};

// Ids 205 and 207 belong to the two edits of the main window, which never show a caption.
const Text kTexts[] = {
    {100, "Add/modify faxes", "增加 /修改傳真", "增加/修改传真"},
    {101, "&Phone number:", "(&P)電話號碼:", "(&P)电话号码："},
    {102, "&Cover file name:", "(&C)封面文件名", "(&C)封面文件名："},
    {103, "&Recipient name:", "(&R)接收者姓名:", "(&R)接收者姓名："},
    {104, "&Add", "(&A)增加", "(&A)增加"},
    {105, "&Cancel", "(&C)取消", "(&C)取消"},
    {106, "&Modify", "(&M)修改", "(&M)修改"},
    {200, "Kelvane", "發送傳真", "发送传真"},
    {201, "Fax To :", "傳真到:", "传真到："},
    {202, "Phone Number", "電話號碼", "电话号码"},
    {203, "Recipient", "接收者", "接收者"},
    {204, "Station &ID:", "(&I)位置編號", "(&I)位置编号："},
    {206, "Fax &header:", "(&H)傳真頭", "(&H)传真头："},
    {208, "&Add", "(&A)增加", "(&A)增加"},
    {209, "&Modify", "(&M)修改", "(&M)修改"},
    {210, "&Delete", "(&D)刪除", "(&D)删除"},
    {211, "Cover Font", "封面字體", "封面字体"},
    {212, "Header Font", "傳真頭字體", "头字体"},
    {213, "Setting", "設置", "设置"},
    {214, "&Send faxes", "(&S)發送傳真", "发送传真"},
    {215, "E&xit", "(&X)退出", "(&X)退出"},
    {300, "Fax conversion options", "傳真變換選項", "传真变换选项"},
    {301, "Positioning", "位置", "位置"},
    {302, "&Centered", "(&C)正中", "(&C)正中"},
    {303, "&Left justified", "(&L)左對齊", "(&L)左对齐"},
    {304, "Resolution", "解釋度", "解释度"},
    {305, "&Standard resolution (200 x 100 dpi)", "(&S)標準解釋度(200 x 100 dpi)", "(&S)标准解释度(200 x 100 dpi)"},
    {306, "&High resolution (200 x 200 dpi)", "(&H)高解釋度(200 x 200 dpi)", "(&H)高解释度(200 x 200 dpi)"},
    {307, "Fax width", "傳真寬度", "传真宽度"},
    {308, "No&rmal width fax (1728 pixels per line)", "(&R)正常寬度傳真(每行1728象素)",
     "(&R)正常宽度传真(每行1728象素)"},
    {309, "&Wide fax (2048 pixels per line)", "(&W)寬傳真(每行2048象素)", "(&W)宽传真(每行2048象素)"},
    {310, "Ok", "確定", "确定"},
    {311, "Cancel", "取消", "取消"},
    {400, "Setting", "設置", "设置"},
    {401, "Use Enhanced Text for Fax Headers and Cover Page", "傳真頭和封面採用大字體", "传真头和封面选用大字体"},
    {402, "&Modem initialization string:", "(&M)調制解調器初始化字符串:", "(&M)调制解调器初始化字符串："},
    {403, "Fax &class", "(&C)傳真類型", "(&C)传真类型"},
    {404, "auto detect", "自動檢測", "自动检测"},
    {405, "class 1", "類型 1", "类型 1"},
    {406, "class 2", "類型 2", "类型 2"},
    {407, "class 2.0", "類型 2.0", "类型 2.0"},
    {408, "&Dial prefix:", "(&D)撥號前綴", "(&D)拨号前缀："},
    {409, "Select &port", "(&P)端口選擇", "(&P)端口选择"},
    {410, "&Option", "(&O)選項", "(&O)选项"},
    {411, "Dial a&ttempts:", "(&T)撥號嘗試", "(&T)拨号尝试"},
    {412, "Retry &wait:", "(&W)重試等待", "(&W)重试等待："},
    {413, "&OK", "(&O)確定", "(&O)确定"},
    {414, "&Cancel", "(&C)取消", "(&C)取消"},
};

using K = ControlKind;

}  // namespace

// The table is filled inside the initialiser of a static, which C++ runs once even when several
// threads make the first call together.
const platform::StringTable& kelvaneStringTable() {
    // Each language has its own block of ids (1xxx, 2xxx, 3xxx), as the resources were laid out.
    static const platform::StringTable table = [] {
        platform::StringTable t;
        for (const auto& x : kTexts) {
            // The row with id 208 is stored as 1208 for English, 2208 for traditional and 3208 for
            // simplified Chinese.
            t.add(static_cast<uint32_t>(1000 + x.id), x.en);
            t.add(static_cast<uint32_t>(2000 + x.id), x.tw);
            t.add(static_cast<uint32_t>(3000 + x.id), x.cn);
        }
        return t;
    }();
    return table;
}

// Must agree with the offsets used to fill the table. Language 0 gives 1000, 1 gives 2000 and 2
// gives 3000; an index outside that range, such as -1 or 7, falls back to 1000.
int stringBase(int language) { return 1000 + 1000 * (language >= 0 && language <= 2 ? language : 0); }

// The number after the form name is the tag of its title, and the list of kinds names the controls
// that take a caption. Edit is not in that list, so tags 205 and 207 are never looked up and need
// no row in the text list.
const FormDef& mainFormDef() {
    static const FormDef f{"TkvMain",
                           200,
                           {K::Button, K::BitmapButton, K::Label, K::GroupBox},
                           {{"FaxToGroup", 201, K::GroupBox},
                            {"PhoneLabel", 202, K::Label},
                            {"RecipientLabel", 203, K::Label},
                            {"StationLabel", 204, K::Label},
                            {"kvStationID", 205, K::Edit},
                            {"HeaderLabel", 206, K::Label},
                            {"kvHeader", 207, K::Edit},
                            {"kvAdd", 208, K::Button},
                            {"kvModify", 209, K::Button},
                            {"kvDelete", 210, K::Button},
                            {"CvrFontBtn", 211, K::Button},
                            {"HdrFontBtn", 212, K::Button},
                            {"kvSetting", 213, K::Button},
                            {"Kelvane", 214, K::BitmapButton},
                            {"kvExit", 215, K::BitmapButton}}};
    return f;
}

// Tag 0 marks a control that gets no text from captionsFor. That covers the three edits and also
// flAction, although the text list has both an Add (104) and a Modify (106) caption in this form's
// range.
const FormDef& faxListFormDef() {
    static const FormDef f{"TkvFaxList",
                           100,
                           {K::Button, K::BitmapButton, K::Label},
                           {{"PhoneLabel", 101, K::Label},
                            {"CoverLabel", 102, K::Label},
                            {"NameLabel", 103, K::Label},
                            {"flPhoneNumber", 0, K::Edit},
                            {"flFileName", 0, K::Edit},
                            {"flCover", 0, K::Edit},
                            {"flAction", 0, K::BitmapButton},
                            {"flCancel", 105, K::BitmapButton}}};
    return f;
}

// The last number of a radio group is its count of items, whose texts use the tags right after the
// group's own. Group 301 with two items takes 302 and 303, so the next group starts at 304. Adding
// an item means renumbering what follows or leaving a gap beforehand.
const FormDef& optionFormDef() {
    static const FormDef f{"TkvOptionForm",
                           300,
                           {K::BitmapButton, K::RadioGroup},
                           {{"PositionRadioGroup", 301, K::RadioGroup, 2},
                            {"ResolutionRadioGroup", 304, K::RadioGroup, 2},
                            {"WidthRadioGroup", 307, K::RadioGroup, 2},
                            {"OkBtn", 310, K::BitmapButton},
                            {"CancelBtn", 311, K::BitmapButton}}};
    return f;
}

// kvFaxClass has four items and so occupies 403 to 407, which is why the next label is 408. The
// order of those rows in the text list is the order of the choices. The edits carry tag 0 and are
// described by separate labels.
const FormDef& setupFormDef() {
    static const FormDef f{"TkvSetup",
                           400,
                           {K::Button, K::BitmapButton, K::Label, K::CheckBox, K::RadioGroup},
                           {{"EnhText", 401, K::CheckBox},
                            {"ModemInitLabel", 402, K::Label},
                            {"kvFaxClass", 403, K::RadioGroup, 4},
                            {"DialPrefixLabel", 408, K::Label},
                            {"kvSelectComPort", 409, K::Button},
                            {"kvOption", 410, K::Button},
                            {"DialAttemptsLabel", 411, K::Label},
                            {"RetryWaitLabel", 412, K::Label},
                            {"flAction", 413, K::BitmapButton},
                            {"flCancel", 414, K::BitmapButton},
                            {"kvDialPrefix", 0, K::Edit},
                            {"kvModemInit", 0, K::Edit},
                            {"kvDialAttempts", 0, K::Edit},
                            {"kvRetryWait", 0, K::Edit}}};
    return f;
}

// Returns a map from control name to text for one form and language. Controls that get no caption
// have no entry at all, so a caller can tell them from a control with an empty caption.
std::map<std::string, std::string> captionsFor(const FormDef& form, int language) {
    const int base = stringBase(language);
    const auto& t = kelvaneStringTable();
    std::map<std::string, std::string> out;
    // The form's own title is stored under the empty name, which no control in these definitions
    // uses. The main form in language 1 loads id 2200.
    out[""] = t.load(static_cast<uint32_t>(base + form.tag));
    for (const auto& c : form.controls) {
        // Edits are skipped even if a form were to list their kind as captioned. Any other control
        // needs both a nonzero tag and a listed kind.
        if (c.tag == 0 || c.kind == K::Edit ||
            std::find(form.captioned.begin(), form.captioned.end(), c.kind) == form.captioned.end())
            continue;
        out[c.name] = t.load(static_cast<uint32_t>(base + c.tag));
        // Items are keyed by the group's name, "#" and an index from 0. In language 2,
        // PositionRadioGroup loads 3301 for itself, 3302 for "PositionRadioGroup#0" and 3303 for
        // "PositionRadioGroup#1". The loop does nothing for a control with no items.
        for (int i = 0; i < c.items; ++i)
            out[c.name + "#" + std::to_string(i)] = t.load(static_cast<uint32_t>(base + c.tag + 1 + i));
    }
    return out;
}

}  // namespace k470::kelvane
