#pragma once

// MYSEEKBBROWSER: the grid of every list window, with type-ahead search.
// Typed characters build a search string; the grid moves to the first
// record whose search-column text contains it, by a seek in the column's
// index order when that order is the grid's sort, else by a scan of the
// records from the current one. Progress shows in the owner's title.
//
// A scan keeps the window responsive: every 100 records (10 for computed
// columns) it lets pending events run. Meanwhile Escape, Backspace, Tab and
// a click stop it; other keys are ignored, the window is held modal (it
// refuses to close), and a scan guard puts every flag back however the scan
// ends - a failed skip, a stop, or the grid going away under it.

#include <QVariant>

#include <functional>
#include <optional>

#include "ui/framework/browse_grid.h"

class MYSEEKBBROWSER : public MYBBROWSER {
  Q_OBJECT
 public:
  // Turns the search string into the key of an index seek.
  using SearchExpression = std::function<QString(MYSEEKBBROWSER& grid, const QString& searchString)>;

  // Per-column properties of the search.
  static constexpr char ACTIVECOLUMN[] = "ACTIVECOLUMN";
  static constexpr char ISSELECTABLE[] = "ISSELECTABLE";
  static constexpr char INDEXORDER[] = "INDEXORDER";
  static constexpr char ACTIVECOLUMNINDEX[] = "ACTIVECOLUMNINDEX";
  static constexpr char ASEARCHRECNO[] = "ASEARCHRECNO";
  static constexpr char ANEXTFOUND[] = "ANEXTFOUND";
  static constexpr char OLDCOLOR[] = "OLDCOLOR";
  static constexpr char LOCATEEXPRESSION[] = "LOCATEEXPRESSION";
  static constexpr char SEARCHTYPE[] = "SEARCHTYPE";
  static constexpr char UNIQUELENGTH[] = "UNIQUELENGTH";

  // Caption colours of the search column and of a column with an index order.
  static QColor searchColumnBackground() { return QColor(255, 255, 170); }
  static QColor indexColumnText() { return QColor(0, 0, 160); }

  explicit MYSEEKBBROWSER(QWidget* parent = nullptr);
  ~MYSEEKBBROWSER() override;

  // Columns are addressed by index (GETCOLUMN turns a symbol or number into one).
  int GETACTIVECOLUMN() const;
  void SETACTIVECOLUMN(std::optional<int> column = std::nullopt);
  void SETACTIVEINDEXCOLUMN(std::optional<int> column = std::nullopt);
  void SETNOTSELECTABLECOLUMN(int column);
  void SETINDEXORDER(int column, const QString& orderName);
  void SETSEARCHEXPRESSION(int column, SearchExpression expression);
  void SETSEARCHTYPESEEK(int column);
  void SETLOCATEEXPRESSION(int column, const QString& expression);
  void SETINDEXORDERUNIQUELENGTH(int column, int length);

  bool GLOBALSEARCH() const { return LENABLEGLOBALSEARCH; }
  void setGLOBALSEARCH(bool on) { LENABLEGLOBALSEARCH = on; }
  void SETGLOBALSEARCHFIELDSDISPLAY(const QStringList& fields, const QStringList& display);

  // One type-ahead step with the search string on the column.
  void SEEK(int column);
  // Scans for the search string from the first record, or from the record
  // after the current one; true when found.
  bool LOCATE(bool next = false);
  void LOCATEBACK();
  void LOCATEBACKFOUND();
  // The first record from the current one whose column text holds the
  // search string; 0 when none, or when the scan was stopped or failed.
  std::uint32_t LOCATETEXTINSERVER(int column);

  // Registers (true) or unregisters the owner window as modal.
  void FORCEMODAL(bool modal);
  bool CAPTIONCLICK(int column);

  void CAPTIONCLEAR();
  void CAPTIONCHANGEDCOLUMN();
  void CAPTIONUPDATE(const QString& text);
  void CAPTIONFOUND(const QString& text);
  void CAPTIONNOTFOUND(const std::optional<QString>& found, const QString& tried);
  void CAPTIONLOCATEUPDATE(const QString& text);
  void CAPTIONLOCATESTRING(const QString& text);
  void CAPTIONSTARTCHANGEDCOLUMN();
  void CAPTIONCHANGEDINDEX();

  // Ends the grid: a running scan stops at its next record; the grid is
  // deleted when control returns to the event loop.
  void DESTROY();

  bool LINLOCATE() const { return NINLOCATE != 0; }
  const QString& searchString() const { return CSTRING; }
  QString title() const;
  // The record lists of a column (trail of the type-ahead, locate hits).
  QList<std::uint32_t> recordList(int column, const char* key) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool serverFollowsRows() const override { return NINLOCATE == 0; }

 private:
  friend class SearchScanGuard;
  bool handleKey(QKeyEvent* event);
  void KEYDOWN(QKeyEvent* event);
  void stopSearch(bool tellUser);
  void setRecordList(int column, const char* key, const QList<std::uint32_t>& records);
  void appendRecord(int column, const char* key, std::uint32_t record);
  void writeTitle(const QString& suffix);
  void moveServer(std::uint32_t record);

  QString CMYCAPTION;
  bool LENABLEGLOBALSEARCH = false;
  QStringList AFIELDS;
  QStringList ADISPLAY;
  bool STOPSEARCH = false;
  bool LINNEXT = false;
  int NINLOCATE = 0;
  QString CSTRING;
  QHash<int, SearchExpression> searchExpressions_;
};
