/*
 * Ties the list link to its owner and derives m_shift from the format.
 */
#include "hux/Surface.h"

PixelBuffer::PixelBuffer(int32_t format) : m_format(format), m_shift(qorHuxPixelFormatShift(format)) {
    m_link.owner = this;
}
