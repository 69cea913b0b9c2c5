// How a miner's worker name is shown wherever a worker is named. Names are
// usually "<payout address>.<rig>": the rig part is what tells two miners of
// one owner apart, so it is kept whole and a long address is shortened in the
// middle instead ("bc1qw5…f3t4.rig1").

const keptHead = 6;
const keptTail = 4;
const longest = keptHead + keptTail + 4;

export function shortenMiddle(text: string): string {
  if (text.length <= longest) return text;
  return `${text.slice(0, keptHead)}…${text.slice(-keptTail)}`;
}

export function shortWorkerName(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot <= 0 || dot === name.length - 1) return shortenMiddle(name);
  return `${shortenMiddle(name.slice(0, dot))}.${name.slice(dot + 1)}`;
}

// The full name of a miner: its worker name, else its session id.
export function workerName(miner: { workerName?: string | null; id: string }): string {
  return miner.workerName || miner.id;
}

export function workerLabel(miner: { workerName?: string | null; id: string }): string {
  return shortWorkerName(workerName(miner));
}
