// Set when the program refuses the page's token: the page then shows one
// "not authorised" message instead of views that cannot load.
import { writable } from "svelte/store";

export const accessRefused = writable(false);
