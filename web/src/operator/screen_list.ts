// What the HMI page reads about the inspection's screens: one line per screen from `hmi ls`, and
// the problems `hmi` finds in a screen's elements.
export interface ScreenLine {
  name: string;
  title: string;
  elements: number;
  problems: number;
  unreadable?: string;
}

export interface Problem {
  element: string | null;
  message: string;
  severity: string;
}
