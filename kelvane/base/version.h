#ifndef KELVANE_BASE_VERSION_H_
#define KELVANE_BASE_VERSION_H_

#include <string>

namespace velmora {

// The toolkit's version.  The major number is the library's SONAME
// (libkelvane.so.9); all of it comes from the project's version at build time.
int KelvaneMajorVersion();
int KelvaneMinorVersion();
int KelvanePatchVersion();
// "major.minor.patch".
std::string KelvaneVersionString();

}  // namespace velmora

#endif  // KELVANE_BASE_VERSION_H_
