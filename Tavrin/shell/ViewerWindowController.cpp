#include "Tavrin/shell/ViewerWindowController.h"
