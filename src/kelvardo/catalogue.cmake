# Tests that draw from every simulator of the catalogue at once.
kelvardo_test(catalogue_test SOURCES catalogue_test.cpp LIBS ${KELVARDO_SIMULATOR_LIBS})
