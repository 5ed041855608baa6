# Every simulator of the catalogue at once, for tests and benchmarks: each
# one's names, its draw and its constructor.
add_library(kelvardo_catalogue STATIC catalogue.cpp)
target_include_directories(kelvardo_catalogue PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kelvardo_catalogue PUBLIC framework ${KELVARDO_SIMULATOR_LIBS} PRIVATE simulator_list)

# Tests that draw from every simulator of the catalogue at once.
kelvardo_test(catalogue_test SOURCES catalogue_test.cpp LIBS kelvardo_catalogue)
