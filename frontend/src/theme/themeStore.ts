// The theme store: starts from local storage ("orefold-theme") when it holds
// one of the six ids, else "amberline"; every change rewrites the root class
// and the stored value at once. Nothing is sent to the program.
import { writable, type Writable } from "svelte/store";
import { defaultTheme, isThemeId, themeIds, type ThemeId } from "./themes";

export const themeStorageKey = "orefold-theme";

// The part of the Web Storage interface the store uses.
export type ThemeStorage = Pick<Storage, "getItem" | "setItem">;

export function readStoredTheme(storage: ThemeStorage | null): ThemeId {
  try {
    const stored = storage?.getItem(themeStorageKey);
    return isThemeId(stored) ? stored : defaultTheme;
  } catch {
    return defaultTheme; // storage refused (private mode, disabled)
  }
}

function applyTheme(id: ThemeId, root: HTMLElement | null, storage: ThemeStorage | null): void {
  if (root) {
    for (const other of themeIds) root.classList.remove(`theme-${other}`);
    root.classList.add(`theme-${id}`);
  }
  try {
    storage?.setItem(themeStorageKey, id);
  } catch {
    // the theme still applies for this page's lifetime
  }
}

export function createThemeStore(storage: ThemeStorage | null, root: HTMLElement | null): Writable<ThemeId> {
  const store = writable<ThemeId>(readStoredTheme(storage));
  let first = true;
  store.subscribe((id) => {
    // The stored value is only rewritten on a change, not at start.
    if (first) {
      first = false;
      if (root) applyTheme(id, root, null);
      return;
    }
    applyTheme(id, root, storage);
  });
  return {
    subscribe: store.subscribe,
    update: store.update,
    set: (id: ThemeId) => store.set(isThemeId(id) ? id : defaultTheme),
  };
}

function browserStorage(): ThemeStorage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

export const theme = createThemeStore(
  browserStorage(),
  typeof document === "undefined" ? null : document.documentElement,
);
