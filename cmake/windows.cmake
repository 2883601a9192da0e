# The dependencies of a Windows build (cross-built by scripts/windows-build into
# SHELF_WINDOWS_DEPS), under the target names the Linux build uses, so the layers' own
# CMakeLists stay the same. Everything is linked statically: the program needs no DLL beside
# the system's.
set(SHELF_WINDOWS_DEPS "" CACHE PATH "Folder of the dependencies built for Windows")
if(NOT SHELF_WINDOWS_DEPS OR NOT EXISTS ${SHELF_WINDOWS_DEPS}/lib/libboost_regex.a)
  message(FATAL_ERROR "SHELF_WINDOWS_DEPS must name the dependencies of scripts/windows-build")
endif()

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601
                        CURL_STATICLIB BOOST_REGEX_NO_LIB BOOST_REGEX_STATIC_LINK)
add_link_options(-static -static-libgcc -static-libstdc++)
# mingw's GCC 12 warns of overlapping copies inside std::string that cannot happen (a known
# false alarm at -O2 and above); every other warning stays on.
add_compile_options(-Wno-restrict)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED CONFIG PATHS ${SHELF_WINDOWS_DEPS} NO_DEFAULT_PATH)

add_library(Boost::regex STATIC IMPORTED GLOBAL)
set_target_properties(Boost::regex PROPERTIES
  IMPORTED_LOCATION ${SHELF_WINDOWS_DEPS}/lib/libboost_regex.a
  INTERFACE_INCLUDE_DIRECTORIES ${SHELF_WINDOWS_DEPS}/include)

add_library(PkgConfig::MINIZIP STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::MINIZIP PROPERTIES
  IMPORTED_LOCATION ${SHELF_WINDOWS_DEPS}/lib/libminizip.a
  INTERFACE_INCLUDE_DIRECTORIES ${SHELF_WINDOWS_DEPS}/include
  INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

if(SHELF_BUILD_TESTS)
  find_package(GTest CONFIG PATHS ${SHELF_WINDOWS_DEPS} NO_DEFAULT_PATH)
endif()
