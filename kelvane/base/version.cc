/*
 * Returns the version numbers and the version string as version_config.h defines them at build
 * time.
 */
#include "kelvane/base/version.h"

#include <string>

#include "kelvane/base/version_config.h"

namespace velmora {

int KelvaneMajorVersion() { return KELVANE_VERSION_MAJOR; }
int KelvaneMinorVersion() { return KELVANE_VERSION_MINOR; }
int KelvanePatchVersion() { return KELVANE_VERSION_PATCH; }
std::string KelvaneVersionString() { return KELVANE_VERSION_STRING; }

}  // namespace velmora
