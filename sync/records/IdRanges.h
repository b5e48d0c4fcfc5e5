#pragma once
// The record-id ranges the two stations of a user share. PC-made ids count
// down from the station's top; the handheld's own ids lie below them.
// Ids are signed 32-bit in the databases and compared unsigned here.

#include <QtGlobal>

// Station 1's PC-made ids (and a PC whose station is not known yet) count
// down from here, station 2's from kStation2Top.
inline constexpr qint32 kStation1Top = 0x7FFFFFFF;
inline constexpr qint32 kStation2Top = 0x5FFFFFFF;

// The highest PC-made RecordID of a PC on `station`.
constexpr qint32 StationTop(int station) {
    return station == 2 ? kStation2Top : kStation1Top;
}

// The lowest PC-made RecordID of a PC on `station`: its range ends just above
// the top of the range below it (station 2's, or the handheld's own).
constexpr qint32 StationFloor(int station) {
    return station == 2 ? 0x40000000 : kStation2Top + 1;
}
