// What the page's clips take of the MP4 and WebM muxer (mediabunny, from
// npm): the build bundles these and what they need, and no more, into the
// site's mediabunny.js, which the clip worker loads as the global
// Mediabunny. A name the clip worker starts to use goes here.
export {
  EncodedPacket,
  EncodedVideoPacketSource,
  Mp4OutputFormat,
  Output,
  StreamTarget,
  VideoSample,
  VideoSampleSource,
  WebMOutputFormat,
} from 'mediabunny';
