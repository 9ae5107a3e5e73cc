// The switches that keep GDAL and PROJ, as the readers set them up, on this machine and inside the
// files opened for them, whoever asks: GDAL's local file system serves GDAL's installed data alone,
// GDAL's HTTP entry fetches nothing, PROJ's network is off. What a file's content can name is
// tested with the readers themselves (content_named_files_test).
#include <cpl_conv.h>
#include <cpl_http.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "fixtures.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"
#include "kel_parsers/confinement/refused_access.hpp"
#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "outside_access.hpp"

namespace kel_parsers::confinement {
namespace {

namespace fs = std::filesystem;
namespace fixtures = gdal_based::testing;
using gdal_based::set_gdal_error_handler;
using gdal_based::SpatialRef;
using gdal_based::ThreadConfigOption;

// An environment variable set for the life of its owner, as it was before afterwards.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* previous = std::getenv(name)) previous_ = previous;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentVariable() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

bool opens(const std::string& path, const char* access) {
  VSILFILE* file = VSIFOpenL(path.c_str(), access);
  if (file == nullptr) return false;
  VSIFCloseL(file);
  return true;
}

bool stats(const std::string& path) {
  VSIStatBufL info{};
  return VSIStatL(path.c_str(), &info) == 0;
}

// Every way GDAL names a local file, directly or through one of its own file systems that reads
// another file by name, fails as a missing file does and never reaches the file; nothing is
// written, made or removed.
TEST(GdalLocalFiles, AreOutOfReachWhateverTheName) {
  fixtures::TempFolder folder;
  fixtures::write_shapefile(folder / "wells.shp", fixtures::two_wells(1));
  const std::string shapefile = (folder / "wells.shp").string();
  testing::FolderOpenings openings(folder.path());
  testing::LocalFileCalls calls(folder.path());

  for (const std::string& path : {shapefile, "/vsisubfile/0_100," + shapefile,
                                  "/vsigzip/" + shapefile, "/vsizip/" + shapefile + "/wells.dbf"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(stats(path));
    EXPECT_FALSE(opens(path, "rb"));
  }
  EXPECT_EQ(GDALOpenEx(shapefile.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr), nullptr);
  char** listed = VSIReadDir(folder.path().c_str());
  EXPECT_EQ(listed, nullptr);
  CSLDestroy(listed);

  EXPECT_FALSE(opens((folder / "written.txt").string(), "wb"));
  EXPECT_NE(VSIMkdir((folder / "made").c_str(), 0755), 0);
  EXPECT_NE(VSIUnlink(shapefile.c_str()), 0);
  EXPECT_NE(VSIRename(shapefile.c_str(), (folder / "moved.shp").c_str()), 0);

  EXPECT_EQ(openings.take(), std::vector<std::string>{});
  EXPECT_EQ(calls.take(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(shapefile));
  EXPECT_FALSE(fs::exists(folder / "written.txt"));
  EXPECT_FALSE(fs::exists(folder / "made"));
}

// GDAL's installed data stays GDAL's to read, and a thread that writes the program's own files
// through GDAL says so; another thread at the same time is refused as before.
TEST(GdalLocalFiles, ServeGdalsDataAndTheProgramsOwnFiles) {
  const char* data = CPLFindFile("gdal", "gdalvrt.xsd");
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(opens(data, "rb"));
  EXPECT_FALSE(opens(data, "r+b"));

  fixtures::TempFolder folder;
  const std::string written = (folder / "written.txt").string();
  {
    const LocalFileAccess own_files;
    EXPECT_TRUE(opens(written, "wb"));
    bool other_thread_opens = true;
    std::thread([&] { other_thread_opens = opens(written, "rb"); }).join();
    EXPECT_FALSE(other_thread_opens);
  }
  EXPECT_TRUE(fs::exists(written));
  EXPECT_FALSE(opens(written, "rb"));
}

// GDAL looks for a data file it lacks in the current folder last: that search ends in its data
// folder, and is no refusal to report, whoever reads a file at the time.
TEST(GdalLocalFiles, GdalsSearchForItsDataEndsInItsDataFolder) {
  register_gdal_drivers();
  fixtures::TempFolder folder;
  std::ofstream(folder / "kq-data.csv") << "code,name\n";
  const testing::CurrentFolder current(folder.path());
  testing::LocalFileCalls calls(".");
  const RefusedAccessWatch refused;
  EXPECT_EQ(CPLFindFile("gdal", "kq-data.csv"), nullptr);
  EXPECT_EQ(refused.refused(), std::vector<RefusedAccess>{});
  EXPECT_EQ(calls.take(), std::vector<std::string>{});
}

// GDAL's HTTP entry serves drivers and reference systems alike (a GeoJSON `crs` link reaches it
// through the reference system's import from a URL): neither connects.
TEST(GdalNetwork, ItsHttpEntryConnectsNowhere) {
  register_gdal_drivers();
  set_gdal_error_handler();
  // Bounds the wait on a listener, which never answers, should a connection be made.
  const ThreadConfigOption timeout("GDAL_HTTP_TIMEOUT", "5");
  const testing::Listener listener;
  CPLHTTPResult* result = CPLHTTPFetch(listener.url("x.proj4").c_str(), nullptr);
  ASSERT_NE(result, nullptr);
  EXPECT_NE(result->nStatus, 0);
  EXPECT_EQ(result->nDataLen, 0);
  CPLHTTPDestroyResult(result);

  const SpatialRef srs(OSRNewSpatialReference(nullptr));
  EXPECT_NE(OSRImportFromUrl(srs.get(), listener.url("x.proj4").c_str()), OGRERR_NONE);
  EXPECT_FALSE(listener.connected());
}

// PROJ fetches a grid it lacks from its content delivery network when its network is on, as
// PROJ_NETWORK=ON turns it on for every context made afterwards. The readers never transform, but
// a transformation is where PROJ reaches for a grid; GDAL's context for a new thread is made then.
TEST(ProjNetwork, IsOffWhateverTheEnvironmentSays) {
  register_gdal_drivers();
  std::optional<testing::Listener> listener(std::in_place);
  const EnvironmentVariable network("PROJ_NETWORK", "ON");
  const EnvironmentVariable endpoint("PROJ_NETWORK_ENDPOINT", listener->url(""));
  auto transformed = std::async(std::launch::async, [] {
    set_gdal_error_handler();
    const SpatialRef from(OSRNewSpatialReference(nullptr));
    const SpatialRef to(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(from.get(), "+proj=longlat +datum=NAD27 +nadgrids=conus +type=crs") !=
            OGRERR_NONE ||
        OSRSetFromUserInput(to.get(), "+proj=longlat +datum=WGS84 +type=crs") != OGRERR_NONE) {
      return false;
    }
    OGRCoordinateTransformationH transformation =
        OCTNewCoordinateTransformation(from.get(), to.get());
    if (transformation != nullptr) {
      double x = -100;
      double y = 40;
      double z = 0;
      OCTTransform(transformation, 1, &x, &y, &z);
      OCTDestroyCoordinateTransformation(transformation);
    }
    return true;
  });
  // A fetch would wait for an answer for ever: the listener, once it sees the connection, is
  // closed, which ends the fetch.
  bool connected = false;
  while (transformed.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (listener && listener->connected()) {
      connected = true;
      listener.reset();
    }
  }
  EXPECT_TRUE(transformed.get());
  EXPECT_FALSE(connected || (listener && listener->connected()));
}

}  // namespace
}  // namespace kel_parsers::confinement
