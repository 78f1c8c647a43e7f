#pragma once
// Where this build's checkout and programs lie. They are compiled into one
// generated file (cmake/Targets.cmake), not into the flags of every test
// source, so that the compiler cache serves a checkout in another folder.

namespace ovtest {

const char* sourceDir();      // the checkout
const char* fixturesDir();    // its tests/fixtures
const char* runnerBinary();   // the built orvanta-parent
const char* sandboxBinary();  // the built orvanta-sandbox

}  // namespace ovtest
