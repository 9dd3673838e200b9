// The browser's local storage as the page uses it: storage that is switched
// off or full is no error; what was not stored lasts as long as the page.

// The text stored under `key`, or null.
export function readStored(key) {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    return null;
  }
}

export function writeStored(key, text) {
  try {
    localStorage.setItem(key, text);
  } catch (error) {
    // Kept for this page only.
  }
}
