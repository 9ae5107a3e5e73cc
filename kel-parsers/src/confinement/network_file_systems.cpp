// GDAL's network file systems replaced by one that refuses every path.
#include "kel_parsers/confinement/network_file_systems.hpp"

#include <cpl_vsi.h>
#include <cpl_vsi_virtual.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <vector>

namespace kel_parsers::confinement {
namespace {

// The prefixes of GDAL's file systems that reach the network, as GDAL 3.6 registers them, and
// "/vsihdfs/", which builds with HDFS support add. "/vsicurl?" is the form of "/vsicurl/" that
// carries its options in the path; GDAL resolves it on its own.
constexpr std::array kNetworkPrefixes = {"/vsicurl/",
                                         "/vsicurl?",
                                         "/vsicurl_streaming/",
                                         "/vsis3/",
                                         "/vsis3_streaming/",
                                         "/vsigs/",
                                         "/vsigs_streaming/",
                                         "/vsiaz/",
                                         "/vsiaz_streaming/",
                                         "/vsiadls/",
                                         "/vsioss/",
                                         "/vsioss_streaming/",
                                         "/vsiswift/",
                                         "/vsiswift_streaming/",
                                         "/vsiwebhdfs/",
                                         "/vsihdfs/"};

void* refuse_open(void* /*user_data*/, const char* /*path*/, const char* /*access*/) {
  errno = EACCES;
  return nullptr;
}

int refuse_stat(void* /*user_data*/, const char* /*path*/, VSIStatBufL* /*info*/, int /*flags*/) {
  errno = ENOENT;
  return -1;
}

// GDAL forgets a file system whose prefix gets another one without deleting it. The replaced ones
// (found through GDAL's file system table, VSIFileManager) are kept here, never to run again, for
// the life of the process.
std::vector<VSIFilesystemHandler*>& replaced_file_systems() {
  static auto* replaced = new std::vector<VSIFilesystemHandler*>;
  return *replaced;
}

void install_refusing_file_systems() {
  VSIFilesystemPluginCallbacksStruct* callbacks = VSIAllocFilesystemPluginCallbacksStruct();
  callbacks->open = refuse_open;
  callbacks->stat = refuse_stat;
  // GDAL 3.6 cannot remove a file system, but one installed on a prefix takes the place of the
  // one there; each copies the callbacks.
  for (const char* prefix : kNetworkPrefixes) {
    replaced_file_systems().push_back(VSIFileManager::GetHandler(prefix));
    VSIInstallPluginHandler(prefix, callbacks);
  }
  VSIFreeFilesystemPluginCallbacksStruct(callbacks);
}

}  // namespace

void switch_off_network_file_systems() {
  static std::once_flag switched_off;
  std::call_once(switched_off, install_refusing_file_systems);
}

}  // namespace kel_parsers::confinement
