#pragma once

// One of the eight snapshots; starts invalid.
struct SnapshotSlot
{
    bool isValid = false;
};
