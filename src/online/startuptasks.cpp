// The online start-up tasks.
#include "online/startuptasks.h"

#include "app/appcontext.h"

// The software update check, the rule library update, the start of the notice timer
// and the loading of the rule library file go here, in that order.
void inisoftpz(AppContext&) {}
