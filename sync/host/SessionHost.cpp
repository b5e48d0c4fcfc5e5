#include "sync/host/SessionHost.h"

int PumpSessionMessages(SessionHost& host) {
    host.Pump();
    return 0;
}
