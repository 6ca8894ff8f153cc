#pragma once
// The scanner's buttons through the scanner access library, bound at run time from the model folder
// as the driver adapter binds it. Each look finds the device, reads the button word and gives the
// device back (Vel_ReadButtons), so the USB interface is free between looks; unlike the library's
// open and close it never switches the lamp, which would otherwise flash at every look all day.

#include <filesystem>
#include <memory>

#include "platform/module/Module.h"
#include "scanner_access/api/VelkaroApi.h"
#include "tools/k470-buttond/ButtonMonitor.h"

namespace k470::buttond {

class VelkaroButtons final : public IButtonReader {
public:
    // Loads library (default: libVelkaro.so in the model folder); nullptr with the reason in error.
    static std::unique_ptr<VelkaroButtons> Load(const std::filesystem::path& library, std::string& error);

    bool ReadButtons(uint16_t& word, std::string& error) override;

private:
    explicit VelkaroButtons(std::unique_ptr<platform::Module> module) : m_module(std::move(module)) {}

    std::unique_ptr<platform::Module> m_module;
    Vel_ReadButtons_t m_read = nullptr;
};

}  // namespace k470::buttond
