// What the page knows of the desktop it runs on and of the shell, as the shell hands it over on
// the document element before the page's script runs.

// GTK's own default, for a page shown without the shell (tests, a plain browser).
const defaultDoubleClickTime = 400;

// The longest time in milliseconds between two clicks that the desktop takes for a
// double-click (GTK's gtk-double-click-time).
export function doubleClickTime(): number {
  const text = document.documentElement.dataset.doubleClickTime;
  const value = text === undefined || text === "" ? Number.NaN : Number(text);
  return Number.isFinite(value) && value >= 0 ? value : defaultDoubleClickTime;
}

// True when the shell loaded the page anew after the view's process ended; the native side then
// holds the login, but no folder and no masks.
export function viewWasRestarted(): boolean {
  return document.documentElement.dataset.viewRestarted === "true";
}
