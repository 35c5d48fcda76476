// Our own host: the services a statistics system gives the library, built for
// Linux so that tests, benchmarks and the command-line tool can run it.
#pragma once

const char* qxhost_name();
