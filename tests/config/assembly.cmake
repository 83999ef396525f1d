# Suites of the plug-in's reads: frame and map documents, style scripts,
# assembly, results and the stream read (linked to the reader directly, with
# scripted sources or the test atlas on disk), and whole reads of the test
# atlas through osgDB, from files and over HTTP.
set(ZOP_TEST_ATLAS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/atlas)

add_executable(config_reads_tests
  FrameDocumentTest.cpp
  MapDocumentTest.cpp
  StyleScriptTest.cpp
  StyleUsesTest.cpp
  AssemblyTest.cpp
  ReadDispatchTest.cpp)
target_link_libraries(config_reads_tests PRIVATE zopconfig GTest::gtest_main)
target_compile_definitions(config_reads_tests PRIVATE ZOP_TEST_ATLAS_DIR="${ZOP_TEST_ATLAS_DIR}")
target_compile_options(config_reads_tests PRIVATE ${ZOP_WARNINGS})
# Styles compile on the driver plug-in, found as osgDB finds its plug-ins.
gtest_discover_tests(config_reads_tests PROPERTIES LABELS asan ENVIRONMENT "OSG_LIBRARY_PATH=${ZOP_LIB_DIR}")
add_dependencies(zop_asan_tests config_reads_tests)

# Reaches the reader only through osgDB (never links zopconfig: one copy of
# the reader per process, the module's).
add_executable(config_atlas_tests AtlasReadTest.cpp)
target_include_directories(config_atlas_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/plugins/osgdb_zop)
target_link_libraries(config_atlas_tests PRIVATE zopcommon zopframe osgEarth::osgEarth zop_osg zop_test_http GTest::gtest_main)
target_compile_definitions(config_atlas_tests PRIVATE ZOP_TEST_ATLAS_DIR="${ZOP_TEST_ATLAS_DIR}")
target_compile_options(config_atlas_tests PRIVATE ${ZOP_WARNINGS})
add_dependencies(config_atlas_tests osgdb_zop)
gtest_discover_tests(config_atlas_tests PROPERTIES LABELS asan ENVIRONMENT "OSG_LIBRARY_PATH=${ZOP_LIB_DIR}")
add_dependencies(zop_asan_tests config_atlas_tests)
add_dependencies(zop_tsan_tests config_atlas_tests)

# Whole reads of hostile atlases through osgDB (styles that loop or exhaust
# memory, served documents that name local files).
add_executable(config_hostile_tests HostileReadTest.cpp)
target_include_directories(config_hostile_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/plugins/osgdb_zop)
target_link_libraries(config_hostile_tests PRIVATE zopcommon zopframe osgEarth::osgEarth zop_osg zop_test_http GTest::gtest_main)
target_compile_options(config_hostile_tests PRIVATE ${ZOP_WARNINGS})
add_dependencies(config_hostile_tests osgdb_zop)
gtest_discover_tests(config_hostile_tests PROPERTIES LABELS asan ENVIRONMENT "OSG_LIBRARY_PATH=${ZOP_LIB_DIR}")
add_dependencies(zop_asan_tests config_hostile_tests)

# Whole reads of the served atlas with osgEarth's cache, policies and HTTP
# client settings (reaches the reader only through osgDB; sets libcurl options
# through a curl configuration handler).
find_package(CURL REQUIRED)
add_executable(config_cache_tests RemoteCacheTest.cpp)
target_include_directories(config_cache_tests PRIVATE ${PROJECT_SOURCE_DIR}/src/plugins/osgdb_zop)
target_link_libraries(config_cache_tests PRIVATE zopcommon zopframe osgEarth::osgEarth zop_osg zop_test_http CURL::libcurl
                                                 GTest::gtest_main)
target_compile_definitions(config_cache_tests PRIVATE ZOP_TEST_ATLAS_DIR="${ZOP_TEST_ATLAS_DIR}")
target_compile_options(config_cache_tests PRIVATE ${ZOP_WARNINGS})
add_dependencies(config_cache_tests osgdb_zop)
gtest_discover_tests(config_cache_tests PROPERTIES LABELS asan ENVIRONMENT "OSG_LIBRARY_PATH=${ZOP_LIB_DIR}")
add_dependencies(zop_asan_tests config_cache_tests)
