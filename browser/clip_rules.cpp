#include "clip_rules.h"
