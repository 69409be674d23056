// The record a test hands the probe plug-in through its "probe" parameter.
#pragma once

class Plugin;

struct ProbeRecord {
    void (*create)(Plugin* plugin);
    void (*start)(Plugin* plugin);
    void (*stop)(Plugin* plugin);
    void (*exit)(Plugin* plugin);
};
