#include "tests/study_fixture.h"
