#include "tools/k470-buttond/VelkaroButtons.h"

namespace k470::buttond {

std::unique_ptr<VelkaroButtons> VelkaroButtons::Load(const std::filesystem::path& library, std::string& error) {
    auto module = platform::Module::load(library, error);
    if (!module) return nullptr;
    std::unique_ptr<VelkaroButtons> b(new VelkaroButtons(std::move(module)));
    b->m_open = b->m_module->bind<Vel_OpenDevice_t>("Vel_OpenDevice");
    b->m_buttons = b->m_module->bind<Vel_GetButtonState_t>("Vel_GetButtonState");
    b->m_close = b->m_module->bind<Vel_CloseDevice_t>("Vel_CloseDevice");
    if (!b->m_open || !b->m_buttons || !b->m_close) {
        error = library.string() + " lacks the button exports: " + b->m_module->lastError();
        return nullptr;
    }
    return b;
}

bool VelkaroButtons::ReadButtons(uint16_t& word, std::string& error) {
    word = 0;
    if (const auto st = m_open(); st != 0) {
        error = "the scanner does not open (status " + std::to_string(st) + ")";
        return false;
    }
    const auto st = m_buttons(&word);
    m_close();
    if (st != 0) {
        error = "the button state cannot be read (status " + std::to_string(st) + ")";
        word = 0;
        return false;
    }
    return true;
}

}  // namespace k470::buttond
