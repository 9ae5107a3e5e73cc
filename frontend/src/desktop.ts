// What the page knows of the desktop it runs on, as the shell hands it over on the document
// element before the page's script runs.

// GTK's own default, for a page shown without the shell (tests, a plain browser).
const defaultDoubleClickTime = 400;

// The longest time in milliseconds between two clicks that the desktop takes for a
// double-click (GTK's gtk-double-click-time).
export function doubleClickTime(): number {
  const text = document.documentElement.dataset.doubleClickTime;
  const value = text === undefined || text === "" ? Number.NaN : Number(text);
  return Number.isFinite(value) && value >= 0 ? value : defaultDoubleClickTime;
}
