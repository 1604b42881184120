#pragma once
// The printer: the printers there are and a print job. There is always the printer
// "PDF", which writes each job as a PDF file (A4 in the job's orientation, the job's
// title as the document's title, text in the standard PDF fonts closest to the page's,
// Windows-1252 characters) into the folder of the setting HKCU\Software\Drennic\Printing
// "PdfFolder", or the home folder; the file is named after the job's title, with " (2)",
// " (3)" ... when the name is taken. The environment variable MM_NO_PDF_PRINTER hides
// the printer, so that a machine without one can be tried. After it come the print queues
// of the system's print server (the one CUPS_SERVER names, else the system's own), asked
// each time the list is wanted; a job for one of them is sent to that queue as a PDF
// document. A job is the pages of a preview with their bands and margins, in order; the
// last job stays readable for whoever asks (tests).
//
// Threads: the main thread.
#include <cstdint>
#include <string>
#include <vector>

#include "vcl/GmPreview.h"

struct TPrintJob {
  std::string Printer;
  std::string Title;
  TGmOrientation Orientation = gmPortrait;
  std::vector<int32_t> PageNumbers;  // the preview's page numbers printed, in order
  std::vector<TGmPage> Pages;        // with bands and margins drawn in
  std::string OutputFile;            // where the PDF printer wrote it
};

// The job as a PDF document.
std::string GmPdfDocument(const TPrintJob& Job);

class TPrinter {
 public:
  // The printers' names; empty when there is none.
  std::vector<std::string> Printers() const;
  // The chosen printer's index: the one last chosen while it is there, else the first;
  // -1 when there is no printer.
  int32_t PrinterIndex() const;
  // Chooses a printer of the list (an index outside it goes back to the first).
  void SetPrinterIndex(int32_t Index);
  // Prints the job on the chosen printer; false when there is no printer, the file
  // cannot be written or the print server refuses the job (LastError says why).
  bool Print(TPrintJob Job);
  const TPrintJob& LastJob() const { return FLastJob; }
  const std::string& LastError() const { return FLastError; }

 private:
  bool PrintToFile(TPrintJob& Job);
  bool PrintToQueue(TPrintJob& Job, const std::string& Queue);
  TPrintJob FLastJob;
  std::string FLastError;
  // The chosen printer: the PDF printer, or a queue by name.
  bool FChosenPdf = true;
  std::string FChosenQueue;
};

// The process's printer.
TPrinter* Printer();

// The print dialog: the printer, all pages or a page range. A small window offers the
// printers (the chosen one first selected) and the range; the answer set by
// SetHeadlessAnswer is given instead when there is one (for tests, used once).
enum TPrintRange { prAllPages, prSelection, prPageNums };
enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TSet<TPrintDialogOption>;

class TPrintDialog : public TComponent {
  MM_DECLARE_CLASS(TPrintDialog, TComponent)
 public:
  explicit TPrintDialog(TComponent* AOwner) : TComponent(AOwner) {}
  bool Execute();

  TPrintDialogOptions Options;
  int32_t MinPage = 0, MaxPage = 0, FromPage = 0, ToPage = 0;
  TPrintRange PrintRange = prAllPages;
  bool PrintToFile = false;

  struct TAnswer {
    TPrintRange Range = prAllPages;
    int32_t FromPage = 0, ToPage = 0;
    int32_t Printer = -1;  // the printer chosen; -1 keeps the chosen one
  };
  static void SetHeadlessAnswer(const TAnswer* Answer);
};
