/* Scanning library: the three calls the program makes, on SANE.
 *
 * TWAIN_SelectScanner shows the scanners SANE knows in a dialog and keeps the
 * choice (and the colour mode) for the rest of the run. TWAIN_ScanImage
 * starts a scan of the chosen device (the first one when none was chosen) in
 * a worker thread and returns at once; a progress dialog with a cancel
 * button shows how much has been read. Each finished page is announced by
 * posting the event 1025 (ScanPictureEvent, WParam = the page's id) to the
 * owner window; GetScanedDib hands the page over on the GUI thread. When the
 * scan has ended, ScanEndedEvent (1026) tells the owner how it went.
 *
 * owner is the QWidget* of the window; every call is made on the GUI thread.
 */
#ifndef LINOGRAPH_SCANPORT2_H
#define LINOGRAPH_SCANPORT2_H

#include <stdint.h>

#include "libs/pixbank3/PixBank3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a scanner was chosen, 0 when the dialog was cancelled or none exists. */
int TWAIN_SelectScanner(void* owner);
/* 1 when the scan started; 0 when one is running already (nothing happens). */
int TWAIN_ScanImage(void* owner);
/* Fills *d with the page announced with this id and forgets it there: the
 * caller owns it (freedib). An unknown or already fetched id gives poi empty. */
void GetScanedDib(dib* d, uintptr_t id);

#ifdef __cplusplus
}
#endif

#endif
