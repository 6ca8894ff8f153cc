/*
 * Binds the library's button export once at load and calls it at each read, turning a nonzero
 * status into an error text.
 */
#include "tools/k470-buttond/VelkaroButtons.h"

namespace k470::buttond {

std::unique_ptr<VelkaroButtons> VelkaroButtons::Load(const std::filesystem::path& library, std::string& error) {
    auto module = platform::Module::load(library, error);
    if (!module) return nullptr;
    std::unique_ptr<VelkaroButtons> b(new VelkaroButtons(std::move(module)));
    // The object owns the module, so the bound function stays loaded as long as the reader lives.
    b->m_read = b->m_module->bind<Vel_ReadButtons_t>("Vel_ReadButtons");
    if (!b->m_read) {
        error = library.string() + " lacks the button export: " + b->m_module->lastError();
        return nullptr;
    }
    return b;
}

bool VelkaroButtons::ReadButtons(uint16_t& word, std::string& error) {
    word = 0;
    if (const auto st = m_read(&word); st != 0) {
        error = "the scanner's buttons cannot be read (status " + std::to_string(st) + ")";
        // Drops whatever a failed call left in the word.
        word = 0;
        return false;
    }
    return true;
}

}  // namespace k470::buttond
