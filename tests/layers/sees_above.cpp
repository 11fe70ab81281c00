// Compiled with pcm's include path: the session stands above pcm, so this fails.
#include "session/session.h"
