#pragma once
#include <QString>

// A display text naming the media layer and the libraries under it.
QString getReelcoreVersionString();
