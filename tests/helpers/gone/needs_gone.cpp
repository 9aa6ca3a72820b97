// Needs libqm_test_gone.so, which the loader cannot find: it never gets to run main, and says so
// on standard error, as it would for a kit interpreter built against a library the system lacks.
extern "C" int qmGoneValue();

int main() {
    return qmGoneValue();
}
