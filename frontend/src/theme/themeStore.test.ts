import { get } from "svelte/store";
import { describe, expect, it } from "vitest";
import { createThemeStore, readStoredTheme, themeStorageKey, type ThemeStorage } from "./themeStore";

function memoryStorage(initial?: string): ThemeStorage & { value: string | null } {
  return {
    value: initial ?? null,
    getItem() {
      return this.value;
    },
    setItem(_key: string, value: string) {
      this.value = value;
    },
  };
}

const refusing: ThemeStorage = {
  getItem: () => {
    throw new Error("storage disabled");
  },
  setItem: () => {
    throw new Error("storage disabled");
  },
};

describe("stored theme at start", () => {
  it.each([
    ["a valid id", memoryStorage("tron"), "tron"],
    ["the light theme", memoryStorage("light"), "light"],
    ["an unknown id", memoryStorage("neon"), "amberline"],
    ["a wrong case", memoryStorage("TRON"), "amberline"],
    ["nothing stored", memoryStorage(), "amberline"],
    ["no storage", null, "amberline"],
    ["storage that throws", refusing, "amberline"],
  ])("%s", (_name, storage, expected) => {
    expect(readStoredTheme(storage)).toBe(expected);
  });
});

describe("theme store", () => {
  it("stores every change under its key", () => {
    const storage = memoryStorage("mono");
    const keys: string[] = [];
    const spy: ThemeStorage = {
      getItem: (key) => storage.getItem(key),
      setItem: (key, value) => {
        keys.push(key);
        storage.setItem(key, value);
      },
    };
    const theme = createThemeStore(spy, null);
    expect(get(theme)).toBe("mono");
    theme.set("synthwave");
    expect(storage.value).toBe("synthwave");
    expect(keys).toEqual([themeStorageKey]);
  });

  it("keeps working when storage refuses writes", () => {
    const theme = createThemeStore(refusing, null);
    theme.set("nuclear");
    expect(get(theme)).toBe("nuclear");
  });
});
