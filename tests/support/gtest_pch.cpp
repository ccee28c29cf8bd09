// The source the precompiled GoogleTest header is built with (tests/CMakeLists.txt); the test
// programs reuse the header, not this file.
