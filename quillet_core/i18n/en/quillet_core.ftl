# Core
core_similarity_original = Original
core_similarity_very_high = Very High
core_similarity_high = High
core_similarity_medium = Medium
core_similarity_small = Small
core_similarity_very_small = Very Small
core_similarity_minimal = Minimal

core_cannot_open_dir = Cannot open dir {$dir}, reason {$reason}
core_cannot_read_entry_dir = Cannot read entry in dir {$dir}, reason {$reason}
core_cannot_read_metadata_dir = Cannot read metadata in dir {$dir}, reason {$reason}
core_cannot_read_metadata_file = Cannot read metadata of file {$file}, reason {$reason}
core_file_modified_before_epoch = File {$name} seems to have been modified before the Unix Epoch
core_folder_modified_before_epoch = Folder {$name} seems to have been modified before the Unix Epoch
core_file_no_modification_date = Unable to get modification date from file {$name}, reason {$reason}
core_folder_no_modification_date = Unable to get modification date from folder {$name}, reason {$reason}
core_unknown_directory_entry = Unknown type of directory entry "{ $path }"
core_invalid_symlink_infinite_recursion = Infinite recursion
core_invalid_symlink_non_existent_destination = Non-existent destination file

core_cannot_start_scan_no_included_paths = Cannot start scan, because there are no included paths
core_skip_exist_check_all_included_paths_nonexistent = Cannot start scan, because all included paths do not exist
core_missing_no_chosen_included_path = No valid included path was chosen(excluded paths could have excluded all included paths)
core_reference_included_paths_same = Cannot start scan where all valid included paths are also referenced paths, try to validate or disable referenced paths
core_path_must_exists = Provided path must exist, ignoring { $path }
core_must_be_directory_or_file = Provided path must point to a vaild directory or file, ignoring { $path }
core_needs_allowed_extensions_limited_by_tool = Cannot start scan, when all extensions available in this tool ({ $extensions }) were excluded from scan
core_needs_allowed_extensions = Cannot start scan, because no allowed extension is left
core_excluded_paths_pointless_slash = Excluding / is pointless, because it means that no files will be scanned
core_paths_unable_to_get_device_id = Unable to get device id from folder { $path }
core_folder_does_not_exist = Folder "{ $path }" does not exist
core_path_not_directory = Path "{ $path }" is not a directory
core_test_error_for_folder = Test error for folder "{ $path }"
core_invalid_extension_contains_space = Extension "{ $extension }" contains a space, ignoring it
core_invalid_extension_contains_dot = Extension "{ $extension }" contains a dot, ignoring it
core_needs_to_set_at_least_one_broken_option = You need to choose at least one type of broken files to check
core_needs_to_set_at_least_one_bad_name_option = You need to choose at least one bad name rule to check
core_no_similarity_method_selected = You need to choose at least one similarity method

core_cannot_create_or_open_cache_file = Cannot create or open cache file "{ $file }", reason { $reason }
core_failed_to_load_data_from_cache = Failed to load data from cache file { $file }, reason { $reason }
core_failed_to_load_data_from_json_cache = Failed to load data from json cache file { $file }, reason { $reason }
core_failed_to_write_data_to_cache = Cannot write data to cache file "{ $file }", reason { $reason }
core_properly_saved_cache_entries = Properly saved to file { $count } cache entries.
core_cannot_create_config_folder = Cannot create config folder "{ $folder }", reason { $reason }
core_cannot_create_cache_folder = Cannot create cache folder "{ $folder }", reason { $reason }
core_cannot_set_config_cache_path = Cannot set config/cache path - config and cache will not be used.

core_error_removing = Error while removing "{ $file }": { $error }
core_error_moving_to_trash = Error while moving "{ $file }" to the trash: { $error }
core_not_directory_remove = Trying to remove folder "{ $path }" which is not a directory
core_cannot_read_directory = Cannot read directory "{ $path }"
core_cannot_read_entry_from_directory = Cannot read entry from directory "{ $path }"
core_folder_contains_file_inside = Folder contains file "{ $entry }" inside "{ $folder }"

core_messages_limit_reached_characters = Messages exceeded the limit of { $limit } characters, the rest was cut
core_messages_limit_reached_lines = Messages exceeded the limit of { $limit } lines, the rest was cut

core_unable_check_hash_of_file = Unable to check hash of file "{ $file }", reason { $reason }
core_error_checking_hash_of_file = Error while checking hash of file "{ $file }", reason { $reason }
core_error_comparing_fingerprints = Error while comparing fingerprints, reason { $reason }
core_unknown_exif_tag_group = Unknown EXIF tag group "{ $group }"
core_image_zero_dimensions = Image has zero width or height "{ $path }"
core_image_open_failed = Cannot open image file "{ $path }": { $reason }
core_image_too_large = Image is too large ({ $width }x{ $height }) - more than supported { $max } pixels

core_failed_to_spawn_command = Failed to start command "{ $command }", reason { $reason }
core_failed_to_check_process_status = Failed to check status of command "{ $command }", reason { $reason }
core_failed_to_wait_for_process = Failed to wait for command "{ $command }", reason { $reason }

core_video_file_does_not_exist = Video file "{ $path }" does not exist
core_failed_to_read_video_properties = Failed to read properties of video "{ $file }", reason { $reason }
core_failed_to_get_video_metadata = Failed to get metadata of video "{ $file }", reason { $reason }
core_failed_to_get_video_codec = Failed to get codec of video "{ $file }"
core_failed_to_get_video_duration = Failed to get duration of video "{ $file }"
core_failed_to_get_video_dimensions = Failed to get dimensions of video "{ $file }"
core_video_width_exceeds_limit = Video "{ $file }" is { $width } pixels wide, more than the limit of { $limit }
core_video_height_exceeds_limit = Video "{ $file }" is { $height } pixels high, more than the limit of { $limit }
core_unknown_codec = Unknown codec "{ $codec }"
core_invalid_video_optimizer_mode = Invalid video optimizer mode "{ $mode }"
core_failed_to_process_video = Failed to process video "{ $file }", reason { $reason }
core_failed_to_optimize_video = Failed to optimize video "{ $file }", reason { $reason }
core_optimized_file_larger = Optimized file "{ $file }" ({ $new_size } bytes) is larger than the original ({ $original_size } bytes), keeping the original
core_failed_to_get_metadata_of_optimized_file = Failed to get metadata of optimized file "{ $file }", reason { $reason }
core_failed_to_replace_with_optimized = Failed to replace "{ $file }" with its optimized version, reason { $reason }
core_invalid_crop_rectangle = Invalid crop rectangle: left { $left }, top { $top }, right { $right }, bottom { $bottom }
core_failed_to_crop_video = Failed to crop video "{ $file }", reason { $reason }
core_failed_to_crop_video_file = Failed to write cropped video file "{ $file }", reason { $reason }
core_cropped_video_not_created = Cropped video file "{ $file }" was not created
core_video_processing_stopped_by_user = Video processing was stopped by the user

core_failed_to_load_image_frame = Failed to load frame image "{ $file }", reason { $reason }
core_failed_to_extract_frame = Failed to extract frame from video "{ $file }", reason { $reason }
core_failed_to_extract_frame_at_seek_time = Failed to extract frame of video "{ $file }" at { $time } seconds, reason { $reason }
core_failed_get_frame_at_timestamp = Failed to get frame of video "{ $file }" at { $timestamp } seconds, reason { $reason }
core_failed_get_frame_from_file = Failed to get frame from file "{ $file }", reason { $reason }
core_frame_dimensions_mismatch = Frame of video "{ $file }" is { $actual_width }x{ $actual_height }, expected { $expected_width }x{ $expected_height }
core_failed_to_save_thumbnail = Failed to save thumbnail "{ $file }", reason { $reason }
core_failed_to_generate_thumbnail = Failed to generate thumbnail of "{ $file }", reason { $reason }
core_failed_to_generate_thumbnail_frames_different_dimensions = Failed to generate thumbnail of "{ $file }", its frames have different dimensions
core_thumbnail_generation_stopped_by_user = Thumbnail generation was stopped by the user

core_ffmpeg_not_found = Cannot find a working installation of FFmpeg
core_ffmpeg_not_found_windows = Make sure that ffmpeg.exe and ffprobe.exe are in PATH or in the same folder as the program
core_failed_to_execute_ffmpeg = Failed to execute FFmpeg on "{ $file }", reason { $reason }
core_ffmpeg_failed_with_status = FFmpeg failed on "{ $file }" with status { $status }
core_ffmpeg_unknown_encoder = FFmpeg does not know the encoder "{ $encoder }"
core_ffmpeg_error = FFmpeg error: { $error }
