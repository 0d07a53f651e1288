// Each check's card, by id; the preflight view renders them in check order.
import type { ComponentType } from "preact";

import type { CheckId } from "../../store/types";
import type { CardProps } from "./card-props";
import { CameraCard } from "./camera-card";
import { MicCard } from "./mic-card";
import { NetworkCard } from "./network-card";
import { NoiseCard } from "./noise-card";
import { SpeakerCard } from "./speaker-card";

export const checkCards: Record<CheckId, ComponentType<CardProps>> = {
  camera: CameraCard,
  mic: MicCard,
  noise: NoiseCard,
  speaker: SpeakerCard,
  network: NetworkCard,
};
