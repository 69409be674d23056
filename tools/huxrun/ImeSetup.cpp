/*
 * Prepares the host for the input method, folder first: when that fails, the tables are neither
 * built nor installed.
 */
#include "ImeSetup.h"

#include <filesystem>
#include <system_error>

#include "hux/Charset.h"
#include "huxhost/HostControl.h"
#include "tools/tables/CharsetTables.h"

namespace ImeSetup {

bool Prepare() {
    std::error_code error;
    // A folder that already exists sets no error, so repeated runs pass.
    std::filesystem::create_directories(HostControl::DeviceFolder("flash1:") + "/dic", error);
    if (error) return false;
    // Installed tables are read until the process ends.
    static hux::tables::SjisTables tables;
    if (!hux::tables::BuildSjisTables(&tables)) return false;
    qorHuxSjisSetTables(tables.jisToUcs.data(), tables.ucsToJis.data());
    return true;
}

}  // namespace ImeSetup
